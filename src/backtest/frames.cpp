// Frames made from the native state, and the check that a frame handed out is
// still as it was made.
//
// Assembling a frame from its blocks at once is several times faster than the
// DataFrame constructor (which checks and consolidates every column) and than
// inserting columns one by one. It uses pandas' block manager directly, so it
// is tried once against the public constructor and used only if both give
// the same frame; otherwise every frame is made the public way.
#include "frames.hpp"

#include <pybind11/numpy.h>

#include <cstring>

namespace ordane::backtest {

using namespace pybind11::literals;

namespace {

// The positions of the columns of one dtype in a layout.
template <class R, size_t N>
std::vector<size_t> positions_of(const Column<R> (&columns)[N], Dtype dtype) {
  std::vector<size_t> out;
  for (size_t i = 0; i < N; ++i) {
    if (columns[i].dtype == dtype) out.push_back(i);
  }
  return out;
}

template <class R, size_t N>
py::list names_of(const Column<R> (&columns)[N]) {
  py::list out;
  for (const Column<R>& c : columns) out.append(py::str(c.name.data(), c.name.size()));
  return out;
}

// The positions of a layout's columns, grouped by dtype in the order the blocks are made.
struct Groups {
  std::vector<size_t> datetime, text, int64, float64, boolean;
};

template <class R, size_t N>
const Groups& groups_of(const Column<R> (&columns)[N]) {
  static const Groups groups{positions_of(columns, Dtype::Date), positions_of(columns, Dtype::Text),
                             positions_of(columns, Dtype::Int64), positions_of(columns, Dtype::Float64),
                             positions_of(columns, Dtype::Bool)};
  return groups;
}

// A frame's columns as 2-d arrays, one per dtype (columns x rows, as pandas
// keeps its blocks), and one object array per text column (pandas keeps each
// text column in a block of its own).
struct Arrays : Groups {
  py::array dates, ints, floats, flags;  // 2-d
  std::vector<py::array> texts;          // 1-d, object; one per column of `text`
};

template <class R, size_t N>
Arrays allocate(const Column<R> (&columns)[N], size_t rows) {
  Arrays a;
  static_cast<Groups&>(a) = groups_of(columns);
  const auto n = static_cast<py::ssize_t>(rows);
  auto shape = [n](const std::vector<size_t>& cols) { return std::vector<py::ssize_t>{static_cast<py::ssize_t>(cols.size()), n}; };
  // The two dtypes named by text, made once and kept for the life of the process.
  static const py::dtype& datetime64 = *new py::dtype("M8[ns]");
  static const py::dtype& object = *new py::dtype("O");
  a.dates = py::array(datetime64, shape(a.datetime));
  a.ints = py::array(py::dtype::of<int64_t>(), shape(a.int64));
  a.floats = py::array(py::dtype::of<double>(), shape(a.float64));
  a.flags = py::array(py::dtype::of<bool>(), shape(a.boolean));
  for (size_t j = 0; j < a.text.size(); ++j) {
    a.texts.emplace_back(object, std::vector<py::ssize_t>{n});  // every element is set by the caller
  }
  return a;
}

template <class T>
T* row_of(py::array& block, size_t j, size_t rows) {
  return static_cast<T*>(block.mutable_data()) + j * rows;
}

void set_text(py::array& texts, size_t i, const py::object& value) {
  PyObject** slot = static_cast<PyObject**>(texts.mutable_data()) + i;
  PyObject* old = *slot;
  *slot = py::object(value).release().ptr();
  Py_XDECREF(old);
}

// The arrays of a result frame, each column copied from the state's vector.
Arrays result_arrays(const State& st) {
  const size_t n = st.rows();
  Arrays a = allocate(kResultColumns, n);
  if (n == 0) return a;
  auto copy_int64 = [&](py::array& block, const std::vector<size_t>& cols) {
    for (size_t j = 0; j < cols.size(); ++j) {
      std::memcpy(row_of<int64_t>(block, j, n), st.column(cols[j]).int64.data(), n * sizeof(int64_t));
    }
  };
  copy_int64(a.dates, a.datetime);
  copy_int64(a.ints, a.int64);
  for (size_t j = 0; j < a.float64.size(); ++j) {
    std::memcpy(row_of<double>(a.floats, j, n), st.column(a.float64[j]).float64.data(), n * sizeof(double));
  }
  for (size_t j = 0; j < a.text.size(); ++j) {
    const std::vector<py::object>& texts = st.column(a.text[j]).text;
    for (size_t i = 0; i < n; ++i) set_text(a.texts[j], i, texts[i]);
  }
  return a;
}

// The arrays of a position frame, one lot per row (every lot is live).
Arrays position_arrays(const State& st) {
  const size_t m = st.lots.size();
  Arrays a = allocate(kPositionColumns, m);
  for (size_t i = 0; i < m; ++i) {
    const Lot& lot = st.lots[i];
    for (size_t j = 0; j < a.datetime.size(); ++j) row_of<int64_t>(a.dates, j, m)[i] = lot.*kPositionColumns[a.datetime[j]].int64;
    for (size_t j = 0; j < a.int64.size(); ++j) row_of<int64_t>(a.ints, j, m)[i] = lot.*kPositionColumns[a.int64[j]].int64;
    for (size_t j = 0; j < a.float64.size(); ++j) row_of<double>(a.floats, j, m)[i] = lot.*kPositionColumns[a.float64[j]].float64;
    for (size_t j = 0; j < a.boolean.size(); ++j) row_of<bool>(a.flags, j, m)[i] = true;
    for (size_t j = 0; j < a.text.size(); ++j) set_text(a.texts[j], i, lot.*kPositionColumns[a.text[j]].text);
  }
  return a;
}

// ---- assembling -------------------------------------------------------------------

// The public way: a dict of one-dimensional columns, in the layout's order.
py::object public_frame(py::handle pd, const Arrays& a, const py::list& names) {
  std::vector<py::object> columns(py::len(names));
  auto put = [&](const py::array& block, const std::vector<size_t>& cols) {
    for (size_t j = 0; j < cols.size(); ++j) columns[cols[j]] = block[py::int_(j)];
  };
  put(a.dates, a.datetime);
  put(a.ints, a.int64);
  put(a.floats, a.float64);
  put(a.flags, a.boolean);
  for (size_t j = 0; j < a.text.size(); ++j) columns[a.text[j]] = pd.attr("array")(a.texts[j], "dtype"_a = "string");
  py::dict data;
  for (size_t p = 0; p < columns.size(); ++p) data[names[p]] = columns[p];
  return pd.attr("DataFrame")(data);
}

// pandas' block-manager pieces, found once for the process: the frame is put
// together from its blocks directly, without the constructor's checks (they
// are made once, in `validate`, against the public constructor).
class Blocks {
 public:
  static Blocks& get() {
    static Blocks* blocks = new Blocks(rt::import("pandas"));  // kept for the life of the process
    return *blocks;
  }

  bool usable(py::handle pd) const { return usable_ && pd.is(pandas_); }

  py::object frame(py::handle pd, const Arrays& a, const py::object& columns, size_t rows,
                   const std::vector<py::object>& placements, HandedFrame* handed) {
    // Text blocks hold pandas' string array of the dtype "string" means now; one
    // that is not backed by our object array is made the public way and read back as it is.
    const bool own_strings = strings_are_own(pd);
    std::vector<py::object> texts;
    for (const py::array& values : a.texts) {
      texts.push_back(own_strings ? string_template_.attr("_from_backing_data")(values)
                                  : pd.attr("array")(values, "dtype"_a = "string"));
    }
    std::vector<HandedFrame::Block> parts;
    py::list blocks;
    auto add = [&](const py::object& block_class, py::object values, const py::array& raw,
                   const std::vector<size_t>& cols) {
      if (cols.empty()) return;
      blocks.append(block_class(values, placements[blocks.size()], 2));  // (values, placement, ndim)
      parts.push_back({std::move(values), raw, cols});
    };
    add(datetime_block_, datetime_simple_new_(a.dates, py::none(), a.dates.dtype()), a.dates, a.datetime);  // (values, freq, dtype)
    for (size_t j = 0; j < a.text.size(); ++j) add(extension_block_, texts[j], a.texts[j], {a.text[j]});
    add(numpy_block_, a.ints, a.ints, a.int64);
    add(numpy_block_, a.floats, a.floats, a.float64);
    add(numpy_block_, a.flags, a.flags, a.boolean);
    py::object index = range_simple_new_(range_(rows));
    py::tuple block_tuple(blocks);
    py::list axes;
    axes.append(columns);
    axes.append(index);
    py::object mgr = block_manager_(block_tuple, axes, "verify_integrity"_a = false);
    py::object frame = from_mgr_(mgr, "axes"_a = mgr.attr("axes"));
    if (handed) {
      *handed = own_strings ? HandedFrame(frame, mgr, block_tuple, columns, index, std::move(parts))
                            : HandedFrame(frame);
    }
    return frame;
  }

  // One BlockPlacement per block, in the order `frame` adds the blocks: one per
  // non-empty dtype group, each text column on its own.
  std::vector<py::object> placements(const Arrays& a) const {
    std::vector<py::object> out;
    auto place = [&](const std::vector<size_t>& cols) {
      if (cols.empty()) return;
      py::array_t<py::ssize_t> positions(static_cast<py::ssize_t>(cols.size()));
      for (size_t j = 0; j < cols.size(); ++j) positions.mutable_data()[j] = static_cast<py::ssize_t>(cols[j]);
      out.push_back(block_placement_(positions));
    };
    place(a.datetime);
    for (size_t column : a.text) place({column});
    place(a.int64);
    place(a.float64);
    place(a.boolean);
    return out;
  }

  // Two frames of the same arrays, both ways: the direct one is kept only if they are equal.
  void validate(py::handle pd, const Arrays& a, size_t rows, const py::list& names,
                const std::vector<py::object>& placements) {
    if (!usable_) return;
    try {
      py::object direct = frame(pd, a, pd.attr("Index")(names), rows, placements, nullptr);
      py::object reference = public_frame(pd, a, names);
      usable_ = rt::truth(direct.attr("equals")(reference)) &&
                rt::truth(direct.attr("dtypes").attr("equals")(reference.attr("dtypes"))) &&
                rt::truth(direct.attr("columns").attr("equals")(reference.attr("columns"))) &&
                py::type::of(direct.attr("index")).is(py::type::of(reference.attr("index"))) &&
                direct.attr("_mgr").attr("nblocks").cast<size_t>() == placements.size();
    } catch (py::error_already_set&) {
      usable_ = false;
    }
  }

 private:
  explicit Blocks(py::handle pd) : pandas_(py::reinterpret_borrow<py::object>(pd)) {
    try {
      py::object blocks = rt::import("pandas.core.internals.blocks");
      numpy_block_ = blocks.attr("NumpyBlock");
      datetime_block_ = blocks.attr("DatetimeLikeBlock");
      extension_block_ = blocks.attr("ExtensionBlock");
      block_placement_ = rt::import("pandas._libs.internals").attr("BlockPlacement");
      block_manager_ = rt::import("pandas.core.internals.managers").attr("BlockManager");
      datetime_simple_new_ = pd.attr("arrays").attr("DatetimeArray").attr("_simple_new");
      range_simple_new_ = pd.attr("RangeIndex").attr("_simple_new");
      from_mgr_ = pd.attr("DataFrame").attr("_from_mgr");
      range_ = rt::import("builtins").attr("range");
      string_template_ = pd.attr("array")(py::list(), "dtype"_a = "string");
      template_dtype_ = string_template_.attr("dtype");
      string_dtype_class_ = pd.attr("StringDtype");
      usable_ = true;
    } catch (py::error_already_set&) {
      usable_ = false;
    }
    find_string_options();
  }

  // ---- what "string" means now --------------------------------------------------------
  //
  // pd.StringDtype() is made from pandas' string options (mode.string_storage;
  // future.infer_string is part of the key too, should a pandas read it) and
  // costs microseconds per frame, mostly reading the option. Whether it equals
  // our template's dtype is kept per pair of option values, each read as
  // get_option returns it, straight from pandas' option store. Only storage
  // values for which making the dtype does nothing else (no warning, no error)
  // are kept; any other value, a replaced StringDtype or an option store that
  // cannot be read makes the dtype every time.

  // The options' store and paths, when get_option reads them from it as it stands.
  void find_string_options() {
    try {
      py::object config = rt::import("pandas._config.config");
      py::dict store = config.attr("_global_config");
      py::dict deprecated = config.attr("_deprecated_options");
      py::object get_option = pandas_.attr("get_option");
      for (const char* key : {"mode.string_storage", "future.infer_string"}) {
        if (deprecated.contains(key)) return;  // get_option would warn
      }
      option_store_ = store;
      if (!rt::equals(py::reinterpret_borrow<py::object>(option("mode", "string_storage")),
                      get_option("mode.string_storage")) ||
          !rt::equals(py::reinterpret_borrow<py::object>(option("future", "infer_string")),
                      get_option("future.infer_string"))) {
        option_store_ = py::object();
      }
    } catch (py::error_already_set&) {
      option_store_ = py::object();
    }
  }

  // An option's value from the store (borrowed; null when absent). Plain dict lookups: no Python code runs.
  PyObject* option(const char* section, const char* name) const {
    PyObject* options = PyDict_GetItemString(option_store_.ptr(), section);
    if (options == nullptr || !PyDict_CheckExact(options)) return nullptr;
    return PyDict_GetItemString(options, name);
  }

  // The key of the answer for the options as they are now; empty: make the dtype.
  std::string string_options_key(py::handle dtype_class) const {
    if (!option_store_ || !dtype_class.is(string_dtype_class_)) return "";
    PyObject* storage = option("mode", "string_storage");
    if (storage == nullptr || !PyUnicode_CheckExact(storage)) return "";
    const std::string_view value = py::reinterpret_borrow<py::str>(storage).cast<std::string_view>();
    if (value != "python" && value != "pyarrow" && value != "auto") return "";
    PyObject* infer = option("future", "infer_string");
    const char* inferred = infer == nullptr ? "-" : infer == Py_True ? "1" : infer == Py_False ? "0" : nullptr;
    if (inferred == nullptr) return "";
    return std::string(value) + "/" + inferred;
  }

  bool strings_are_own(py::handle pd) {
    py::object dtype_class = pd.attr("StringDtype");
    const std::string key = string_options_key(dtype_class);
    for (const auto& [known, own] : string_answers_) {
      if (!key.empty() && known == key) return own;
    }
    const bool own = rt::equals(dtype_class(), template_dtype_);
    if (!key.empty()) string_answers_.emplace_back(key, own);
    return own;
  }

  py::object pandas_, numpy_block_, datetime_block_, extension_block_, block_placement_, block_manager_,
      datetime_simple_new_, range_simple_new_, from_mgr_, range_, string_template_, template_dtype_,
      string_dtype_class_;
  bool usable_ = false;
  py::object option_store_;  // pandas' option store; null: not read directly
  std::vector<std::pair<std::string, bool>> string_answers_;
};

// The frame of a layout: blocks assembled directly while that is known to
// give the public constructor's frame, the public way otherwise.
template <class R, size_t N>
py::object assemble(py::handle pd, const Column<R> (&columns)[N], const Arrays& a, size_t rows,
                    HandedFrame* handed) {
  struct Layout {
    py::list names;
    py::object index;  // the column labels; each frame gets its own view of them
    std::vector<py::object> placements;
    bool validated = false;
  };
  static Layout* layout = new Layout{names_of(columns), py::none(), {}, false};  // kept for the process
  Blocks& blocks = Blocks::get();
  if (!layout->validated && blocks.usable(pd)) {
    layout->index = pd.attr("Index")(layout->names);
    layout->placements = blocks.placements(a);
    blocks.validate(pd, a, rows, layout->names, layout->placements);
    layout->validated = true;
  }
  if (layout->validated && blocks.usable(pd)) {
    return blocks.frame(pd, a, layout->index.attr("view")(), rows, layout->placements, handed);
  }
  py::object frame = public_frame(pd, a, layout->names);
  if (handed) *handed = HandedFrame(frame);
  return frame;
}

}  // namespace

py::object make_result_frame(py::handle pd, const State& state, HandedFrame* handed) {
  return assemble(pd, kResultColumns, result_arrays(state), state.rows(), handed);
}

py::object make_position_frame(py::handle pd, const State& state, HandedFrame* handed) {
  return assemble(pd, kPositionColumns, position_arrays(state), state.lots.size(), handed);
}

// ---- telling a change -----------------------------------------------------------------

HandedFrame::HandedFrame(py::object frame) : frame_(std::move(frame)) {
  try {
    mgr_ = frame_.attr("_mgr");
    blocks_ = mgr_.attr("blocks");
    py::list axes = mgr_.attr("axes");
    columns_ = axes[0];
    index_ = axes[1];
    for (py::handle block : blocks_) {
      Block part;
      part.values = block.attr("values");
      py::object raw = py::hasattr(part.values, "_ndarray") ? part.values.attr("_ndarray") : part.values;
      if (!py::isinstance<py::array>(raw)) return;
      part.raw = raw;
      for (py::handle loc : block.attr("mgr_locs").attr("as_array")) part.columns.push_back(loc.cast<size_t>());
      parts_.push_back(std::move(part));
    }
    known_ = true;
  } catch (py::error_already_set&) {
    known_ = false;
  }
}

HandedFrame::HandedFrame(py::object frame, py::object mgr, py::object blocks, py::object columns, py::object index,
                         std::vector<Block> parts)
    : frame_(std::move(frame)), mgr_(std::move(mgr)), blocks_(std::move(blocks)), columns_(std::move(columns)),
      index_(std::move(index)), parts_(std::move(parts)), known_(true) {}

bool HandedFrame::same_structure() const {
  if (!known_) return false;
  py::object mgr = frame_.attr("_mgr");
  if (!mgr.is(mgr_)) return false;
  py::object blocks = mgr.attr("blocks");
  if (!blocks.is(blocks_) || py::len(blocks) != parts_.size()) return false;
  py::list axes = mgr.attr("axes");
  if (py::len(axes) != 2 || !py::object(axes[0]).is(columns_) || !py::object(axes[1]).is(index_)) return false;
  for (size_t k = 0; k < parts_.size(); ++k) {
    py::object values = py::object(blocks[py::int_(k)]).attr("values");
    if (!values.is(parts_[k].values)) return false;
    if (!values.is(parts_[k].raw) && !py::getattr(values, "_ndarray", py::none()).is(parts_[k].raw)) return false;
  }
  return true;
}

namespace {

// Row `j` of a block (columns x rows) as `rows` values of T, whatever its strides.
template <class T>
bool row_equals(const py::object& array, size_t j, const T* expected, size_t rows) {
  const auto raw = py::reinterpret_borrow<py::array>(array);
  if (raw.ndim() == 1) {
    if (j != 0 || static_cast<size_t>(raw.shape(0)) != rows) return false;
  } else if (raw.ndim() != 2 || static_cast<size_t>(raw.shape(1)) != rows || j >= static_cast<size_t>(raw.shape(0))) {
    return false;
  }
  if (raw.itemsize() != sizeof(T)) return false;
  const char* base = static_cast<const char*>(raw.data()) + (raw.ndim() == 2 ? j * raw.strides(0) : 0);
  const py::ssize_t stride = raw.strides(raw.ndim() - 1);
  if (stride == sizeof(T)) return rows == 0 || std::memcmp(base, expected, rows * sizeof(T)) == 0;
  for (size_t i = 0; i < rows; ++i) {
    if (std::memcmp(base + static_cast<py::ssize_t>(i) * stride, expected + i, sizeof(T)) != 0) return false;
  }
  return true;
}

// The object array of a text column holds exactly the state's str objects.
bool objects_equal(const py::object& array, const std::vector<py::object>& expected) {
  const auto raw = py::reinterpret_borrow<py::array>(array);
  if (raw.ndim() != 1 || static_cast<size_t>(raw.shape(0)) != expected.size()) return false;
  if (expected.empty()) return true;
  if (raw.strides(0) != sizeof(PyObject*)) return false;
  PyObject* const* v = static_cast<PyObject* const*>(raw.data());
  for (size_t i = 0; i < expected.size(); ++i) {
    if (v[i] != expected[i].ptr()) return false;
  }
  return true;
}

}  // namespace

bool HandedFrame::unchanged_result(const State& st) const {
  if (!same_structure()) return false;
  const size_t n = st.rows();
  for (const Block& part : parts_) {
    for (size_t j = 0; j < part.columns.size(); ++j) {
      const size_t c = part.columns[j];
      if (c >= State::kResultWidth) return false;
      const ColumnValues& v = st.column(c);
      bool same = false;
      switch (kResultColumns[c].dtype) {
        case Dtype::Date:
        case Dtype::Int64: same = row_equals(part.raw, j, v.int64.data(), n); break;
        case Dtype::Float64: same = row_equals(part.raw, j, v.float64.data(), n); break;
        case Dtype::Text: same = objects_equal(part.raw, v.text); break;
        default: break;  // the result frame holds no other kind
      }
      if (!same) return false;
    }
  }
  return true;
}

bool HandedFrame::unchanged_position(const State& st) const {
  if (!same_structure()) return false;
  const size_t m = st.lots.size();
  std::vector<int64_t> expected(m);
  std::vector<double> expected_floats(m);
  std::vector<py::object> texts(m);
  for (const Block& part : parts_) {
    for (size_t j = 0; j < part.columns.size(); ++j) {
      const size_t c = part.columns[j];
      if (c >= std::size(kPositionColumns)) return false;
      const Column<Lot>& col = kPositionColumns[c];
      bool same = false;
      switch (col.dtype) {
        case Dtype::Date:
        case Dtype::Int64:
          for (size_t i = 0; i < m; ++i) expected[i] = st.lots[i].*col.int64;
          same = row_equals(part.raw, j, expected.data(), m);
          break;
        case Dtype::Float64:
          for (size_t i = 0; i < m; ++i) expected_floats[i] = st.lots[i].*col.float64;
          same = row_equals(part.raw, j, expected_floats.data(), m);
          break;
        case Dtype::Text:
          for (size_t i = 0; i < m; ++i) texts[i] = st.lots[i].*col.text;
          same = objects_equal(part.raw, texts);
          break;
        case Dtype::Bool: {
          const std::vector<char> live(m, 1);
          same = row_equals(part.raw, j, reinterpret_cast<const bool*>(live.data()), m);
          break;
        }
        default: break;  // the frames hold no other kind
      }
      if (!same) return false;
    }
  }
  return true;
}

}  // namespace ordane::backtest
