#include "session/board_session.h"

namespace trevlo::session {

std::string BoardErrorText(std::string_view cause, std::string_view during) {
  if (during.empty())
    return "board error: " + std::string(cause);
  return "board error in " + std::string(during) + ": " + std::string(cause);
}

base::Result<BoardSession> BoardSession::Open(const std::filesystem::path& dir,
                                              board::BoardAccess access) {
  BoardSession session;
  std::string error;
  session.board_ = board::instance::VirtualBoard::Open(dir, error, access);
  if (!session.board_)
    return base::Result<BoardSession>::Failure(error);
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
  std::string error;
  if (!board_->SaveState(error))
    return base::Status::Failure("cannot save the board's state: " + error);
  return {};
}

}  // namespace trevlo::session
