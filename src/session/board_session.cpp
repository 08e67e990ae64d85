#include "session/board_session.h"

namespace trevlo::session {

std::string BoardErrorText(std::string_view cause, std::string_view during) {
  if (during.empty())
    return "board error: " + std::string(cause);
  return "board error in " + std::string(during) + ": " + std::string(cause);
}

base::Result<BoardSession> BoardSession::Open(const std::filesystem::path& dir,
                                              board::BoardAccess access) {
  base::Result<std::unique_ptr<board::instance::VirtualBoard>> opened =
      board::instance::VirtualBoard::Open(dir, access);
  if (!opened)
    return base::Result<BoardSession>::Failure(opened.error());
  BoardSession session;
  session.board_ = std::move(*opened);
  return session;
}

base::Status BoardSession::StartTrace(const std::string& file) {
  std::string why;
  trace_ = base::StreamingOutput::Open(file, why);
  if (!trace_)
    return base::Status::Failure("cannot write trace file '" + file + "': " + why);
  traceFile_ = file;
  board_->SetTrace(trace_.get());
  return {};
}

base::Status BoardSession::EndTrace() {
  StopTrace();
  if (!trace_)
    return {};
  const bool written = trace_->Close();
  trace_.reset();
  if (!written)
    return base::Status::Failure("cannot write trace file '" + traceFile_ + "'");
  return {};
}

base::Status BoardSession::SaveState() {
  if (const base::Status saved = board_->SaveState(); !saved)
    return base::Status::Failure("cannot save the board's state: " + saved.error());
  return {};
}

}  // namespace trevlo::session
