/*
 * Forwards each call to the wrapped file system and turns a shortage into a ShortBesideOthers
 * throw, while other failures return unchanged. An opened document is wrapped as well, so its
 * later appends, close, sizing and reopening get the same test. Listings and input files come back
 * unwrapped: only opening them is tested.
 */
#include "driver/fall_back_files.h"

#include <utility>

namespace g2x {
namespace {

// error() means something only for a failure, so ok() is asked first. On POSIX, 24 (descriptor
// table full) throws, while 2 (missing folder) is returned.
template <typename T>
platform::Outcome<T> checked(platform::Outcome<T> outcome) {
  if (!outcome.ok() && platform::is_resource_shortage(outcome.error())) {
    throw ShortBesideOthers();
  }
  return outcome;
}

// A document whose reopening for the in-place rewrite falls back as well.
class CheckedDocument : public platform::DocumentFile {
 public:
  explicit CheckedDocument(std::unique_ptr<platform::DocumentFile> file)
      : file_(std::move(file)) {}
  // Space may be short only because the documents beside this one took it.
  bool append(std::string_view bytes) override {
    if (file_->append(bytes)) return true;
    if (file_->out_of_space()) throw ShortBesideOthers();
    return false;
  }
  bool close() override {
    // Closes before asking, since the close itself may be what runs out of space.
    const bool closed = file_->close();
    if (file_->out_of_space()) throw ShortBesideOthers();
    return closed;
  }
  bool out_of_space() const override { return file_->out_of_space(); }
  platform::Outcome<std::uint64_t> size() override { return checked(file_->size()); }
  platform::Outcome<std::unique_ptr<platform::RewritableFile>> reopen() override {
    return checked(file_->reopen());
  }
  // A failed commit is plain false here, never a throw.
  bool commit() override { return file_->commit(); }
  void discard() override { file_->discard(); }

 private:
  std::unique_ptr<platform::DocumentFile> file_;
};

}  // namespace

platform::Outcome<std::unique_ptr<platform::FolderListing>> FallBackOnShortage::open_folder(
    const platform::Path& prefix) {
  return checked(files_.open_folder(prefix));
}

platform::Outcome<std::unique_ptr<platform::InputFile>> FallBackOnShortage::open_input(
    const platform::Path& path) {
  return checked(files_.open_input(path));
}

platform::Outcome<std::uint64_t> FallBackOnShortage::file_size(const platform::Path& path) {
  return checked(files_.file_size(path));
}

platform::OpenedDocument FallBackOnShortage::open_document(const platform::Path& folder,
                                                           std::string_view file_name) {
  platform::OpenedDocument opened = files_.open_document(folder, file_name);
  // The result is an enum without an error number, so checked() cannot serve; kCannotOpen and
  // kCannotWrite reach the caller.
  if (opened.result == platform::OutputOpen::kShortOfResources ||
      opened.result == platform::OutputOpen::kOutOfSpace) {
    throw ShortBesideOthers();
  }
  // The wrapper takes ownership, so destroying it uncommitted still removes the temporary file.
  if (opened.file) opened.file = std::make_unique<CheckedDocument>(std::move(opened.file));
  return opened;
}

}  // namespace g2x
