// The backtest between days: native state or frames, and the frames handed to
// a trading function.
#include "book.hpp"

namespace ordane::backtest {

Book::Book(py::object df_result, py::object df_position)
    : df_result_(std::move(df_result)), df_position_(std::move(df_position)) {}

size_t Book::rows() const { return state_ ? state_->rows() : py::len(df_result_); }

void Book::make(const Seams& seams, bool handing) {
  // On the frames road there is nothing to make. Once made, plain reads reuse the frames, but a
  // hand-out always remakes them so that fresh HandedFrame records are taken for take_back to
  // compare against.
  if (!state_ || (made_ && !handing)) return;
  py::object pd = seams.pd();
  // The HandedFrame records are filled only when handing; ordinary reads pass nullptr and keep
  // nothing.
  df_result_ = make_result_frame(pd, *state_, handing ? &handed_result_ : nullptr);
  df_position_ = make_position_frame(pd, *state_, handing ? &handed_position_ : nullptr);
  made_ = true;
}

const py::object& Book::result_frame(const Seams& seams) {
  make(seams);
  return df_result_;
}

const py::object& Book::position_frame(const Seams& seams) {
  make(seams);
  return df_position_;
}

void Book::default_frames(const Seams& seams, bool result, bool position) {
  if (state_) return;
  if (result && df_result_.is_none()) df_result_ = seams.empty_result();
  if (position && df_position_.is_none()) df_position_ = seams.empty_position();
}

void Book::make_native() {
  if (state_) return;
  std::optional<State> st = State::read(df_result_, df_position_);
  if (!st) return;
  // The state holds copies of the frames' values, so made_ is cleared and the next request builds
  // new frames from the state rather than returning the caller's objects.
  state_ = std::move(st);
  made_ = false;
}

void Book::make_frames(const Seams& seams) {
  if (!state_) return;
  // Frames are made before the state is dropped, so the backtest carries on with frames that show
  // its last native values.
  make(seams);
  state_.reset();
}

void Book::copy_frames() {
  df_result_ = df_result_.attr("copy")();
  df_position_ = df_position_.attr("copy")();
}

void Book::copy_by_module_copy(const Seams& seams) {
  // Natively there are no frames to copy: clearing made_ makes the next request build new frame
  // objects from the state.
  if (state_) {
    made_ = false;
    return;
  }
  py::object copy = seams.copy();
  df_result_ = copy(df_result_);
  df_position_ = copy(df_position_);
}

void Book::step(const Seams& seams, const Day& day, const Settings& settings) {
  // Requires a native state; clearing made_ makes the next frame request rebuild from the stepped
  // state.
  step_day(seams, *state_, day, settings);
  made_ = false;
}

void Book::set_frames(py::object df_result, py::object df_position) {
  state_.reset();
  df_result_ = std::move(df_result);
  df_position_ = std::move(df_position);
}

std::pair<py::object, py::object> Book::hand_out(const Seams& seams) {
  // On the frames road the caller's frames go out as they are, and handed_ stays false so
  // take_back has nothing to compare.
  handed_ = state_.has_value();
  make(seams, handed_);
  return {df_result_, df_position_};
}

void Book::take_back() {
  // Only a native hand-out recorded what the frames looked like.
  if (!handed_) return;
  handed_ = false;
  // When both frames match the state, the state is kept and made_ stays true, so the same frame
  // objects keep showing it.
  if (handed_result_.unchanged_result(*state_) && handed_position_.unchanged_position(*state_)) return;
  // Changed: the frames as the function left them are the backtest now.
  set_frames(handed_result_.frame(), handed_position_.frame());
}

}  // namespace ordane::backtest
