// A backtest between two trading days: its state kept natively, or its two
// frames where they must stay frames (they do not fit the layout, or a function
// the caller rebound returned them). Frames are made from the state only where
// Python code must see them, and a trading function that changes the frames it
// was shown has its changes taken back into the backtest.
#pragma once

#include "frames.hpp"
#include "seams.hpp"
#include "step.hpp"

#include <utility>

namespace ordane::backtest {

class Book {
 public:
  // Starts from frames as a caller gives them (None: no rows yet, no lots yet).
  Book(py::object df_result, py::object df_position);

  bool native() const { return state_.has_value(); }
  const State& state() const { return *state_; }
  // The number of result rows.
  size_t rows() const;

  // The frames as the backtest stands now. Kept natively, they are made from
  // the state, afresh after every change; the position frame may be None only
  // while a caller's None stands.
  const py::object& result_frame(const Seams& seams);
  const py::object& position_frame(const Seams& seams);

  // A frame given as None becomes a copy of the module's empty template.
  void default_frames(const Seams& seams, bool result, bool position);
  // Reads the frames into a native state when they fit the layout (the state is a copy).
  void make_native();
  // Leaves the native state for frames made from it.
  void make_frames(const Seams& seams);
  // The frames' own copies in place of the frames (frames road only).
  void copy_frames();
  // The same frames shallow-copied by the module's `copy` (None stays None); a
  // native state only gets new frame objects.
  void copy_by_module_copy(const Seams& seams);
  // These frames in place of the backtest (a rebound function returned them).
  void set_frames(py::object df_result, py::object df_position);
  // One trading day on the native state; frames made earlier no longer show it.
  void step(const Seams& seams, const Day& day, const Settings& settings);

  // The frames for a trading function, which may change them. `take_back`
  // afterwards keeps the native state when they are unchanged, and otherwise
  // carries on with the frames as the function left them.
  std::pair<py::object, py::object> hand_out(const Seams& seams);
  void take_back();

 private:
  // Makes the frames from the state unless they show it already; `handing` keeps
  // what tells a later change of them.
  void make(const Seams& seams, bool handing = false);

  std::optional<State> state_;
  py::object df_result_, df_position_;  // the frames; when native, made from the state
  bool made_ = false;                   // native: the frames show the state
  HandedFrame handed_result_, handed_position_;
  bool handed_ = false;
};

}  // namespace ordane::backtest
