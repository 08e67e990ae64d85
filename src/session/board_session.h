#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/output_file.h"
#include "base/result.h"
#include "board/board.h"
#include "board/board_fault.h"
#include "board/instance/virtual_board.h"

namespace trevlo::session {

// How every program tells a fault of the board: "board error: <cause>", or with the part of
// the run it ended (`during`) "board error in <during>: <cause>".
std::string BoardErrorText(std::string_view cause, std::string_view during = {});

// Runs `work`. What a real PC would fault, hang or reset on ends it as a BoardFault, which
// comes back here as the failure BoardErrorText(cause, during); the board stays usable, its
// state whatever the program left.
template <typename Work>
auto Guarded(Work&& work, std::string_view during = {}) {
  using Value = decltype(std::forward<Work>(work)());
  using Answer = base::Result<Value>;
  try {
    if constexpr (std::is_void_v<Value>) {
      std::forward<Work>(work)();
      return Answer();
    } else {
      return Answer(std::forward<Work>(work)());
    }
  } catch (const board::BoardFault& fault) {
    return Answer::Failure(BoardErrorText(fault.what(), during));
  }
}

// A program's run on a virtual board: the board opened for what the command does with its
// state (holding its lock until the session goes), every access written to the --trace file,
// and at the end the trace file closed and the state saved.
class BoardSession {
 public:
  // The board in `dir`, opened for `access`; fails with the board's reason.
  static base::Result<BoardSession> Open(const std::filesystem::path& dir,
                                         board::BoardAccess access);

  board::instance::VirtualBoard& board() { return *board_; }
  const board::instance::VirtualBoard& board() const { return *board_; }

  // Every port, memory and MSR access from now on is written to `file` (made or replaced as
  // an output a user names): "cannot write trace file 'FILE': <why>" when it cannot be.
  base::Status StartTrace(const std::string& file);

  // No access is traced from now on (the trace shows the program's accesses only).
  void StopTrace() { board_->SetTrace(nullptr); }
  // Stops the trace and closes its file: "cannot write trace file 'FILE'" when what it holds
  // could not all be written.
  base::Status EndTrace();
  // What the board keeps across power cycles, saved to its directory: "cannot save the
  // board's state: <why>" when it cannot be.
  base::Status SaveState();

 private:
  BoardSession() = default;

  std::unique_ptr<board::instance::VirtualBoard> board_;
  std::unique_ptr<base::StreamingOutput> trace_;
  std::string traceFile_;
};

}  // namespace trevlo::session
