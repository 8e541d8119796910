// The result and position frames made from the native state, in one go: each
// column's array is filled from the state and the frame is assembled from its
// blocks at once (with the public DataFrame constructor as the fallback). A
// frame handed to Python code is remembered as it was made, so that a change
// made to it can be told cheaply afterwards.
#pragma once

#include "state.hpp"

#include <vector>

namespace ordane::backtest {

class HandedFrame;

// Both frames with the layout's columns and dtypes (text columns as "string") and a
// range index. `pd` is the module's `pd`: the blocks are assembled directly only
// while it is pandas itself. With `handed`, what tells a later change is kept there.
py::object make_result_frame(py::handle pd, const State& state, HandedFrame* handed = nullptr);
py::object make_position_frame(py::handle pd, const State& state, HandedFrame* handed = nullptr);

// A frame as it was made: its object structure and the raw arrays that hold its
// columns. `unchanged` is true while nothing has been changed in it: the same
// block manager, blocks, labels and arrays, and the same values as the state's.
class HandedFrame {
 public:
  struct Block {
    py::object values;            // what the block holds (an array, or pandas' array of one)
    py::object raw;               // the numpy array behind it
    std::vector<size_t> columns;  // the frame column of each of its rows
  };

  HandedFrame() = default;
  // What the frame is now, read from the frame itself.
  explicit HandedFrame(py::object frame);
  // What it was made of.
  HandedFrame(py::object frame, py::object mgr, py::object blocks, py::object columns, py::object index,
              std::vector<Block> parts);

  const py::object& frame() const { return frame_; }
  bool unchanged_result(const State& state) const;
  bool unchanged_position(const State& state) const;

 private:
  bool same_structure() const;

  py::object frame_, mgr_, blocks_, columns_, index_;
  std::vector<Block> parts_;
  bool known_ = false;  // false: the structure could not be read, so any change is assumed
};

}  // namespace ordane::backtest
