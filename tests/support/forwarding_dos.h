/*
 * Passes DOS calls on to another Dos object, so that a derived class need only write the calls it
 * changes. The wrapped object does not know of the wrapper: calls it makes on itself do not come
 * back through an override. Files from Open and CreateNew are handed out as the inner object made
 * them, so their reads and writes bypass this class unless a test wraps the file too.
 */
#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "platform/dos.h"

namespace trevlo::test_support {

// DOS services that are another's (a board's) call for call; a test derives from it and
// overrides the calls it makes fail or cut short.
class ForwardingDos : public platform::Dos {
 public:
  // Only a reference is kept, so `inner` must outlive this object.
  explicit ForwardingDos(platform::Dos& inner) : inner_(inner) {}

  char CurrentDrive() override { return inner_.CurrentDrive(); }
  std::unique_ptr<platform::DosFile> Open(std::string_view path, std::string_view mode) override {
    return inner_.Open(path, mode);
  }
  std::unique_ptr<platform::DosFile> CreateNew(std::string_view path) override {
    return inner_.CreateNew(path);
  }
  bool Rename(std::string_view from, std::string_view to) override {
    return inner_.Rename(from, to);
  }
  bool Remove(std::string_view path) override { return inner_.Remove(path); }
  bool FlushFolder(std::string_view path) override { return inner_.FlushFolder(path); }
  platform::DosEntry Examine(std::string_view path) override { return inner_.Examine(path); }
  std::optional<std::uint64_t> FreeSpace() override { return inner_.FreeSpace(); }
  int RunCommand(std::string_view command) override { return inner_.RunCommand(command); }
  bool StdoutIsDevice() override { return inner_.StdoutIsDevice(); }
  std::ostream& StandardOutput() override { return inner_.StandardOutput(); }
  void CopyStarting(std::string_view source, std::string_view target, std::uint64_t size) override {
    inner_.CopyStarting(source, target, size);
  }

 protected:
  // Lets an override still reach the real call.
  platform::Dos& inner() { return inner_; }

 private:
  platform::Dos& inner_;
};

}  // namespace trevlo::test_support
