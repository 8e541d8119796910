#include "reply.hpp"

#include "codes.hpp"
#include "ordane_rt/column_kind.hpp"
#include "rules.hpp"

#include <pybind11/numpy.h>
#include <simdjson.h>

#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ordane::data {

namespace {

namespace od = simdjson::ondemand;
namespace rt = ordane::rt;
using namespace pybind11::literals;

// How a column is read and shaped: its kind, from the ColumnInfo type word and,
// for datetime, the rule its output name selects (DATE: Date, DATETIME: DateTime).
using ColumnKind = rt::ColumnKind;

struct Entry {
  py::object output;
  ColumnKind kind;
  int field = -1;  // the reply field that supplies it; -1: none
};

// One reply field named by an entry, read into a column of n rows.
struct Field {
  ColumnKind kind;
  py::array values;  // int64 (also the codes of Date and DateTime), float64 or object
  void* data = nullptr;  // values' buffer
  int64_t present = 0;
  int64_t last_row = -1;
  bool saw_int = false, saw_text = false;
};

constexpr int kUnmapped = -1;
constexpr int kMaxDepth = 64;  // nesting the interpreter's decoder surely reads too
constexpr size_t kCachedText = 32;
constexpr size_t kTextCacheSize = 1 << 16;

struct Plan {
  std::vector<Entry> entries;
  std::vector<Field> fields;
  std::unordered_map<std::string, int> names;  // reply field name -> field index or kUnmapped
  std::unordered_set<std::string> reserved;    // names an unlisted reply field must not have
  int date_entry = -1, datetime_entry = -1, time_entry = -1;
};

bool exact_text(py::handle obj, std::string& out) {
  if (!PyUnicode_CheckExact(obj.ptr())) return false;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(obj.ptr(), &size);
  if (data == nullptr) {
    PyErr_Clear();
    return false;
  }
  out.assign(data, size);
  return true;
}

// The list as a plan, or false when some entry is anything but the plain forms
// the data functions use (the pandas way then raises or shapes it).
bool make_plan(py::handle column_info, Plan& plan) {
  py::handle np_int64 = rt::import("numpy").attr("int64");
  py::handle np_float64 = rt::import("numpy").attr("float64");
  py::object datetime = rt::import("datetime");
  py::object dt_datetime = datetime.attr("datetime"), dt_time = datetime.attr("time");
  std::unordered_set<std::string> outputs;
  const Py_ssize_t count = PyList_GET_SIZE(column_info.ptr());
  if (count == 0) return false;
  for (Py_ssize_t i = 0; i < count; ++i) {
    py::handle item = PyList_GET_ITEM(column_info.ptr(), i);
    if (!(PyTuple_CheckExact(item.ptr()) && PyTuple_GET_SIZE(item.ptr()) == 3)) return false;
    py::handle service = PyTuple_GET_ITEM(item.ptr(), 0), output = PyTuple_GET_ITEM(item.ptr(), 1),
               type = PyTuple_GET_ITEM(item.ptr(), 2);
    std::string service_name, output_name;
    if (!exact_text(service, service_name) || !exact_text(output, output_name)) return false;
    ColumnKind kind;
    std::string type_word;
    if (exact_text(type, type_word)) {
      if (type_word != "string") return false;
      kind = ColumnKind::Text;
    } else if (type.is(np_int64)) {
      kind = ColumnKind::Int64;
    } else if (type.is(np_float64)) {
      kind = ColumnKind::Float64;
    } else if (type.is(dt_datetime) && output_name == "DATE") {
      kind = ColumnKind::Date;
    } else if (type.is(dt_datetime) && output_name == "DATETIME") {
      kind = ColumnKind::DateTime;
    } else if (type.is(dt_time) && output_name == "TIME" && service_name.empty()) {
      kind = ColumnKind::Time;
    } else {
      return false;
    }
    if (!outputs.insert(output_name).second) return false;
    const int index = static_cast<int>(plan.entries.size());
    Entry entry{py::reinterpret_borrow<py::object>(output), kind};
    if (!service_name.empty()) {
      if (plan.names.count(service_name)) return false;
      entry.field = static_cast<int>(plan.fields.size());
      plan.names.emplace(service_name, entry.field);
      plan.fields.push_back(Field{kind});
    } else if (kind == ColumnKind::Int64 || kind == ColumnKind::Date || kind == ColumnKind::DateTime) {
      return false;  // a column of None: the cast or the rule fails
    }
    if (output_name == "DATE") {
      plan.date_entry = index;
    } else if (kind == ColumnKind::DateTime) {
      plan.datetime_entry = index;
    } else if (kind == ColumnKind::Time) {
      // The TIME rule needs DATETIME's date-time values from an earlier entry.
      if (plan.datetime_entry < 0) return false;
      plan.time_entry = index;
    }
    plan.entries.push_back(std::move(entry));
  }
  // With DATETIME listed, a DATE column must end as dates whatever its entry says.
  if (plan.datetime_entry >= 0 && plan.date_entry >= 0 && plan.entries[plan.date_entry].kind != ColumnKind::Date) {
    return false;
  }
  plan.reserved = std::move(outputs);
  plan.reserved.insert({"DATE", "DATETIME", "TIME"});
  return true;
}

class Reader {
 public:
  explicit Reader(Plan& plan) : plan_(plan) {}
  ~Reader() {
    for (auto& [text, obj] : texts_) Py_DECREF(obj);
  }

  // The whole body: a success envelope whose results are records.
  bool document(od::document& doc) {
    od::object root;
    if (doc.get_object().get(root)) return false;
    bool have_success = false, have_results = false;
    for (auto item : root) {
      od::field field;
      std::string_view key;
      if (std::move(item).get(field) || field.unescaped_key().get(key)) return false;
      od::value value = field.value();
      if (key == "success") {
        bool served = false;
        if (have_success || value.get_bool().get(served) || !served) return false;
        have_success = true;
      } else if (key == "results") {
        if (have_results || !results(value)) return false;
        have_results = true;
      } else if (!skip(value, 0)) {
        return false;
      }
    }
    return have_success && have_results && any_field_;
  }

  size_t rows() const { return rows_; }

 private:
  bool results(od::value value) {
    od::array records;
    size_t n = 0;
    if (value.get_array().get(records) || records.count_elements().get(n) || n == 0) return false;
    rows_ = n;
    py::object np = rt::import("numpy");
    for (Field& f : plan_.fields) {
      switch (f.kind) {
        case ColumnKind::Float64: f.values = np.attr("full")(n, NAN); break;
        case ColumnKind::Text: f.values = np.attr("full")(n, py::none(), "dtype"_a = "O"); break;
        default: f.values = np.attr("empty")(n, "dtype"_a = "int64"); break;
      }
      f.data = f.values.mutable_data();
    }
    int64_t row = 0;
    for (auto item : records) {
      od::value element;
      od::object record;
      if (std::move(item).get(element) || element.get_object().get(record) || !this->record(record, row)) return false;
      ++row;
    }
    return row == static_cast<int64_t>(n);
  }

  // Records mostly list their fields in the same order: the name at each
  // position is first compared with the previous record's.
  int slot(std::string_view key, size_t position) {
    auto found = plan_.names.find(std::string(key));
    int index;
    if (found != plan_.names.end()) {
      index = found->second;
    } else {
      if (plan_.reserved.count(std::string(key))) return -2;  // would collide with a result column
      index = kUnmapped;
      plan_.names.emplace(std::string(key), kUnmapped);
    }
    if (position >= hints_.size()) hints_.resize(position + 1);
    // Only names without escapes or quotes can be compared raw.
    const bool plain = key.find_first_of("\\\"") == std::string_view::npos && key.size() < 64;
    hints_[position] = {plain ? std::string(key) : std::string("\"\""), index};
    return index;
  }

  bool record(od::object record, int64_t row) {
    size_t position = 0;
    for (auto item : record) {
      od::field field;
      if (std::move(item).get(field)) return false;
      any_field_ = true;
      int index;
      if (position < hints_.size() && field.key().unsafe_is_equal(hints_[position].first)) {
        // The same plain name as the previous record's at this position.
        index = hints_[position].second;
        ++position;
      } else {
        std::string_view key;
        if (field.unescaped_key().get(key)) return false;
        index = slot(key, position++);
      }
      if (index == -2) return false;
      od::value value = field.value();
      if (index == kUnmapped) {
        if (!skip(value, 1)) return false;
        continue;
      }
      Field& f = plan_.fields[index];
      if (f.last_row == row) return false;  // a repeated name: the decoder keeps the last one
      f.last_row = row;
      ++f.present;
      if (!read(f, value, row)) return false;
    }
    return true;
  }

  bool read(Field& f, od::value& value, int64_t row) {
    switch (f.kind) {
      case ColumnKind::Int64:
      case ColumnKind::DateTime: return !value.get_int64().get(static_cast<int64_t*>(f.data)[row]);
      case ColumnKind::Float64: {
        double* out = static_cast<double*>(f.data);
        od::number_type number;
        if (value.get_number_type().get(number)) return null(value);
        if (number == od::number_type::signed_integer) {
          int64_t x;
          if (value.get_int64().get(x)) return false;
          out[row] = static_cast<double>(x);  // as the integer column's cast would
          return true;
        }
        return number == od::number_type::floating_point_number && !value.get_double().get(out[row]);
      }
      case ColumnKind::Text: {
        std::string_view s;
        if (value.get_string().get(s)) return null(value);
        PyObject* obj = text(s);
        if (obj == nullptr) return false;
        PyObject** out = static_cast<PyObject**>(f.data);
        Py_XSETREF(out[row], obj);
        return true;
      }
      case ColumnKind::Date: {
        od::json_type type;
        if (value.type().get(type)) return false;
        int64_t code;
        if (type == od::json_type::number) {
          if (value.get_int64().get(code)) return false;
          f.saw_int = true;
        } else {
          std::string_view s;
          if (type != od::json_type::string || value.get_string().get(s) || !codes::date_text(s, code)) return false;
          f.saw_text = true;
        }
        static_cast<int64_t*>(f.data)[row] = code;
        return true;
      }
      case ColumnKind::Time:
      case ColumnKind::Bool: return false;  // a plan never reads either from the reply
    }
    return false;
  }

  static bool null(od::value& value) {
    bool is_null = false;
    return !value.is_null().get(is_null) && is_null;
  }

  // A value no column needs is still read through, so a malformed one is
  // refused here exactly as the interpreter's decoder refuses it.
  bool skip(od::value value, int depth) {
    if (depth > kMaxDepth) return false;
    od::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
      case od::json_type::array: {
        od::array array;
        if (value.get_array().get(array)) return false;
        for (auto item : array) {
          od::value element;
          if (std::move(item).get(element) || !skip(element, depth + 1)) return false;
        }
        return true;
      }
      case od::json_type::object: {
        od::object object;
        if (value.get_object().get(object)) return false;
        for (auto item : object) {
          od::field field;
          std::string_view key;
          if (std::move(item).get(field) || field.unescaped_key().get(key) || !skip(field.value(), depth + 1)) return false;
        }
        return true;
      }
      case od::json_type::number: {
        od::number number;
        return !value.get_number().get(number);
      }
      case od::json_type::string: {
        std::string_view s;
        return !value.get_string().get(s);
      }
      case od::json_type::boolean: {
        bool b;
        return !value.get_bool().get(b);
      }
      case od::json_type::null: return null(value);
    }
    return false;
  }

  // A new reference to the text; short texts (codes, symbols, names) repeat
  // across rows and are made once.
  PyObject* text(std::string_view s) {
    const bool cacheable = s.size() <= kCachedText;
    if (cacheable) {
      auto found = texts_.find(std::string(s));
      if (found != texts_.end()) {
        Py_INCREF(found->second);
        return found->second;
      }
    }
    PyObject* obj = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
    if (obj == nullptr) {
      PyErr_Clear();
      return nullptr;
    }
    if (cacheable && texts_.size() < kTextCacheSize) {
      Py_INCREF(obj);
      texts_.emplace(std::string(s), obj);
    }
    return obj;
  }

  Plan& plan_;
  size_t rows_ = 0;
  bool any_field_ = false;
  std::vector<std::pair<std::string, int>> hints_;
  std::unordered_map<std::string, PyObject*> texts_;
};

// Date codes to nanoseconds in place; false when one is no date the parser reads alike.
bool convert_dates(Field& f) {
  if (f.saw_int && f.saw_text) return false;  // mixed codes: the pandas way decides
  int64_t* v = static_cast<int64_t*>(f.values.mutable_data());
  for (py::ssize_t i = 0, n = f.values.size(); i < n; ++i) {
    if (!codes::date_ns(v[i], v[i])) return false;
  }
  return true;
}

// The permutation pandas' sort_values makes for a column without missing
// values: numpy's quicksort argsort of the same values (reversed first and
// mapped back for a descending sort), so even equal keys land alike.
py::array_t<int64_t> sort_order(py::object& np, const py::array& key, bool ascending) {
  const py::ssize_t n = key.size();
  if (ascending) return np.attr("argsort")(key, "kind"_a = "quicksort").attr("astype")("int64", "copy"_a = false);
  py::object reversed = np.attr("flip")(key);
  py::array_t<int64_t> order = np.attr("argsort")(reversed, "kind"_a = "quicksort").attr("astype")("int64", "copy"_a = false);
  py::array_t<int64_t> result(n);
  const int64_t* o = order.data();
  int64_t* r = result.mutable_data();
  for (py::ssize_t k = 0; k < n; ++k) r[k] = n - 1 - o[n - 1 - k];
  return result;
}

bool is_identity(const py::array_t<int64_t>& order) {
  const int64_t* o = order.data();
  for (py::ssize_t i = 0, n = order.size(); i < n; ++i) {
    if (o[i] != i) return false;
  }
  return true;
}

// The parser reads up to SIMDJSON_PADDING bytes past the end of its input
// (never using them). When those bytes lie in the same memory page as the
// body's last byte they are mapped, whatever allocated the body, and the body
// is parsed where it is instead of being copied (about 2% of bodies end too
// close to a page boundary). Address sanitizer builds always copy.
bool padding_readable(std::string_view body) {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  constexpr uintptr_t kPage = 4096;
  if (body.empty()) return false;
  const auto last = reinterpret_cast<uintptr_t>(body.data() + body.size() - 1);
  return last % kPage + simdjson::SIMDJSON_PADDING < kPage;
#endif
}

}  // namespace

py::object shape_reply(std::string_view body, const ShapeRequest& request) {
  if (py::bool_(request.pd.attr("get_option")("future.infer_string"))) return {};
  Plan plan;
  if (!make_plan(request.column_info, plan)) return {};

  // The sort this road can do itself: one key naming an integer or date column.
  py::handle key = request.sort_key;
  if (PyList_CheckExact(key.ptr()) && PyList_GET_SIZE(key.ptr()) == 1) key = PyList_GET_ITEM(key.ptr(), 0);
  int key_entry = -1;
  if (!request.sort_key.is_none()) {
    if (!PyBool_Check(request.ascending.ptr()) || !PyUnicode_CheckExact(key.ptr())) return {};
    for (size_t i = 0; i < plan.entries.size(); ++i) {
      if (PyUnicode_Compare(plan.entries[i].output.ptr(), key.ptr()) == 0) key_entry = static_cast<int>(i);
    }
    if (key_entry < 0) return {};  // the pandas way raises the missing key
  }

  size_t n = 0;
  {
    // The parser's buffers (and a padded copy of the body, if one is needed) live only here.
    simdjson::padded_string copy;
    std::string_view json = body;
    if (!padding_readable(body)) {
      copy = simdjson::padded_string(body.data(), body.size());
      json = {copy.data(), copy.size()};
    }
    od::parser parser;
    od::document doc;
    if (parser.iterate(json.data(), json.size(), json.size() + simdjson::SIMDJSON_PADDING).get(doc)) return {};
    Reader reader(plan);
    if (!reader.document(doc)) return {};
    // Nothing but whitespace may follow the reply's object: the document's
    // extent runs to the next token after it, or to the end.
    std::string_view whole;
    if (doc.raw_json().get(whole)) return {};
    size_t end = body.size();
    while (end > 0 && (body[end - 1] == ' ' || body[end - 1] == '\n' || body[end - 1] == '\r' || body[end - 1] == '\t')) --end;
    if (whole.data() + whole.size() < json.data() + end) return {};
    n = reader.rows();
  }

  py::object np = rt::import("numpy");
  // Columns in list order; the date and time rules by arithmetic.
  std::vector<py::object> columns(plan.entries.size());
  const int64_t* day = nullptr;  // the DATE values the DATETIME rule joins with its times
  if (plan.date_entry >= 0 && plan.entries[plan.date_entry].kind == ColumnKind::Date) {
    Field& f = plan.fields[plan.entries[plan.date_entry].field];
    if (f.present != static_cast<int64_t>(n) || !convert_dates(f)) return {};
    day = static_cast<const int64_t*>(f.data);
  }
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const Entry& e = plan.entries[i];
    Field* f = e.field >= 0 ? &plan.fields[e.field] : nullptr;
    switch (e.kind) {
      case ColumnKind::Text:
        columns[i] = f ? f->values : py::array(np.attr("full")(n, py::none(), "dtype"_a = "O"));
        break;
      case ColumnKind::Float64: columns[i] = f ? f->values : py::array(np.attr("full")(n, NAN)); break;
      case ColumnKind::Int64:
        if (f->present != static_cast<int64_t>(n)) return {};
        columns[i] = f->values;
        break;
      case ColumnKind::Date: columns[i] = f->values.attr("view")("M8[ns]"); break;
      case ColumnKind::DateTime: {
        if (f->present != static_cast<int64_t>(n)) return {};
        int64_t* v = static_cast<int64_t*>(f->values.mutable_data());
        for (size_t r = 0; r < n; ++r) {
          int64_t seconds = 0;
          if (!codes::time_seconds(v[r], seconds)) return {};
          v[r] = (day ? day[r] : codes::kNs19000101) + seconds * codes::kNsPerSecond;
        }
        columns[i] = f->values.attr("view")("M8[ns]");
        break;
      }
      case ColumnKind::Time:
        columns[i] = native_times(columns[plan.datetime_entry]);
        if (!columns[i]) return {};
        break;
      case ColumnKind::Bool: return {};  // no ColumnInfo type word makes one
    }
  }

  const ColumnKind key_kind = key_entry >= 0 ? plan.entries[key_entry].kind : ColumnKind::Text;
  const bool native_sort = key_entry >= 0 && (key_kind == ColumnKind::Int64 || key_kind == ColumnKind::Date ||
                                              key_kind == ColumnKind::DateTime);
  if (native_sort) {
    py::array_t<int64_t> order = sort_order(np, columns[key_entry], request.ascending.ptr() == Py_True);
    if (!is_identity(order)) {
      for (auto& column : columns) column = column.attr("take")(order);
    }
  }
  py::dict data;
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    py::object column = columns[i];
    if (plan.entries[i].kind == ColumnKind::Text) column = request.pd.attr("array")(column, "dtype"_a = "string", "copy"_a = false);
    data[plan.entries[i].output] = column;
  }
  py::object frame = request.pd.attr("DataFrame")(data, "copy"_a = false);
  if (key_entry >= 0 && !native_sort) {
    frame = frame.attr("sort_values")(request.sort_key, "ascending"_a = request.ascending).attr("reset_index")("drop"_a = true);
  }
  return frame;
}

}  // namespace ordane::data
