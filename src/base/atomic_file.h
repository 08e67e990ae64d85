#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace trevlo::base {

// Replaces one file so that a reader finds either the old or the new contents, never a mix,
// and a process killed at any moment leaves one of the two:
//
//   AtomicFileWriter out;
//   if (!out.Begin(path, error)) ...    // a new temporary beside `path`
//   out.Write(chunk, error) ...         // as many chunks as wanted
//   out.Commit(error)                   // flush, rename over `path`, flush the folder
//
// The temporary's own flush before the rename is what keeps the file wholly old or wholly new
// through a power cut; the folder's flush after it only makes the rename itself durable. Several
// replacements in one folder may share that: committed with a FolderFlush, each renames and
// leaves the folder's flush owed, and the next commit pays it beside (at the same time as) its
// own temporary's flush, before its rename, so that the renames into the folder become durable
// in the order they are made; one Pay() makes the last of them durable.
//
// The temporary is created exclusively under a name of its own ("<name>.<pid>-<random>.tmp"),
// never opened through an existing file or link, so that neither another writer nor a planted
// link can take its place. A writer that is destroyed, or abandoned, before its commit removes
// its temporary and leaves `path` as it was. Two writers of one file do not interfere, but the
// last commit wins: callers that change a file hold the board's lock (board_lock.h).
class FolderFlush;
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary for replacing `path`; false, with the reason, when it cannot be made.
  bool Begin(const std::filesystem::path& path, std::string& error);
  // Appends `bytes` to the temporary; false, with the reason, when they cannot be written
  // (the writer is abandoned then).
  bool Write(std::span<const std::uint8_t> bytes, std::string& error);
  // Flushes the temporary to disk, renames it over the target and flushes the folder. False,
  // with the reason, when a step fails; the target then holds its old contents (only when the
  // folder cannot be flushed after the rename does it hold the new ones, said in `error`).
  bool Commit(std::string& error);
  // The same, leaving the folder's flush to `folder` (the target's folder), which then owes it.
  // What `folder` owes already (an earlier rename into it) is paid first, beside the
  // temporary's flush; when that fails the target stays as it was.
  bool Commit(std::string& error, FolderFlush& folder);
  // Removes the temporary; the target stays as it was.
  void Abandon();

  bool active() const { return fd_ >= 0; }
  // The temporary's descriptor while active.
  int descriptor() const { return fd_; }
  const std::filesystem::path& temporaryPath() const { return temporary_; }

 private:
  int fd_ = -1;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

// The flush that the renames into one folder owe: owed by every Commit given it, paid once for
// all of them. A flush owed when it goes is paid then (its failure untold: pay it before).
class FolderFlush {
 public:
  explicit FolderFlush(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~FolderFlush();
  FolderFlush(const FolderFlush&) = delete;
  FolderFlush& operator=(const FolderFlush&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  void Owe() { owed_ = true; }
  bool owed() const { return owed_; }
  // Flushes the folder when a rename in it is owed one; false, with the reason, when it cannot
  // (the renames are made but not yet safe on disk).
  bool Pay(std::string& error);

 private:
  std::filesystem::path dir_;
  bool owed_ = false;
};

// Replaces `path` with `bytes` through an AtomicFileWriter. False, with the reason in `error`,
// when any step fails (the old file then stays). With `folder`, the folder's flush is owed to it.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string& error);
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string& error, FolderFlush& folder);

// Flushes a folder's entries (a rename or a new name in it) to disk.
bool SyncDirectory(const std::filesystem::path& dir, std::string& error);

// Whether `name` is the name of a temporary AtomicFileWriter made for replacing `target`
// ("variables.bin.1234-0a1b2c3d.tmp" for "variables.bin"), one a killed writer left behind.
bool IsTemporaryFor(std::string_view name, std::string_view target);

}  // namespace trevlo::base
