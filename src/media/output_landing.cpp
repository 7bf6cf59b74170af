#include "media/output_landing.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/error_text.h"
#include "media/library_waits.h"
#include "media/wide_protocol.h"
#include "platform/file_landing.h"

namespace {

platform::TFileIdentity IdentityOf(const struct stat& st) {
  platform::TFileIdentity id;
  id.Known = true;
  id.Regular = S_ISREG(st.st_mode);
  id.Device = uint64_t(st.st_dev);
  id.Inode = uint64_t(st.st_ino);
  return id;
}

platform::TFileIdentity DescriptorIdentity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return platform::TFileIdentity();
  return IdentityOf(st);
}

// The entry itself, a link not followed.
platform::TFileIdentity EntryIdentity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return platform::TFileIdentity();
  return IdentityOf(st);
}

// Opened without blocking (a pipe with nobody at its other end would stop
// the conversion for ever), then made blocking again for the writes.
int OpenNonBlocking(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

TOutputLanding::TOutputLanding(std::string finalPath, bool overwrite)
    : finalPath_(std::move(finalPath)), overwrite_(overwrite) {}

TOutputLanding::~TOutputLanding() {
  for (AVIOContext* pb : open_) FreeOwnIOContext(&pb);
  open_.clear();
  Discard();
}

int TOutputLanding::Open(AVFormatContext* oc, const std::string& libraryName, std::string& error) {
  const bool ownFile = !(oc->oformat->flags & AVFMT_NOFILE);
  if (!Local()) {
    // A URL the user named: its waits end with the process's stop and with
    // the network time-out, also for a muxer that connects by itself.
    if (!oc->interrupt_callback.callback) oc->interrupt_callback = {&InterruptWhenProcessStops, nullptr};
    if (!ownFile) return 0;
    AVDictionary* options = nullptr;
    lib::av_dict_set(&options, "rw_timeout", NetworkTimeoutOption().c_str(), 0);
    const int ret =
        lib::avio_open2(&oc->pb, libraryName.c_str(), AVIO_FLAG_WRITE, &oc->interrupt_callback, &options);
    lib::av_dict_free(&options);
    return ret;
  }
  platform::RemoveStaleTemporaries(platform::FolderPart(finalPath_));
  libraryOpen_ = oc->io_open;
  libraryClose_ = oc->io_close;
  oc->opaque = this;
  oc->io_open = &TOutputLanding::IoOpen;
  oc->io_close = &TOutputLanding::IoClose;
  // The muxer knows its output by a name of the library's file protocol:
  // names it makes from it (segments, pictures) are local files too, and
  // they come back here, whatever characters the name holds.
  char* url = lib::av_strdup(("file:" + finalPath_).c_str());
  if (!url) return AVERROR(ENOMEM);
  lib::av_free(oc->url);
  oc->url = url;
  if (!ownFile) return 0;
  const int ret = OpenMain(AVIO_FLAG_WRITE, &oc->pb);
  if (ret < 0) error = lastError_;
  return ret;
}

void TOutputLanding::Close(AVFormatContext* oc) {
  if (!oc || !oc->pb) return;
  IoClose(oc, oc->pb);
  oc->pb = nullptr;
}

int TOutputLanding::IoOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                           AVDictionary** options) {
  auto* self = static_cast<TOutputLanding*>(s->opaque);
  const std::string path = url ? DiskPathOfLibraryName(url) : std::string();
  if (path.empty()) {
    if (!self->libraryOpen_) return AVERROR(ENOSYS);
    return self->libraryOpen_(s, pb, url, flags, options);
  }
  const int ret = path == self->finalPath_ ? self->OpenMain(flags, pb) : self->OpenOther(path, flags, pb);
  // A file of the output that could not be written makes it incomplete,
  // also when the muxer goes on without it (a playlist's segment).
  if (ret < 0 && (flags & AVIO_FLAG_WRITE) && self->openFailure_.empty())
    self->openFailure_ = path + ": cannot write: " + LibraryErrorMessage(ret);
  return ret;
}

void TOutputLanding::IoClose(AVFormatContext* s, AVIOContext* pb) {
  auto* self = static_cast<TOutputLanding*>(s->opaque);
  const auto found = std::find(self->open_.begin(), self->open_.end(), pb);
  if (found == self->open_.end()) {
    if (self->libraryClose_) self->libraryClose_(s, pb);
    return;
  }
  self->open_.erase(found);
  FreeOwnIOContext(&pb);
}

int TOutputLanding::Wrap(int fd, int flags, AVIOContext** pb) {
  const int ret = WrapFileDescriptor(fd, (flags & AVIO_FLAG_WRITE) != 0, pb);
  if (ret < 0) return ret;
  open_.push_back(*pb);
  return 0;
}

int TOutputLanding::OpenMain(int flags, AVIOContext** pb) {
  if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE) return AVERROR(ENOSYS);
  int fd = -1;
  if (tempPath_.empty()) {
    if (!(flags & AVIO_FLAG_WRITE)) return AVERROR(ENOENT);
    fd = platform::CreateTemporaryBeside(finalPath_, tempPath_, lastError_);
    if (fd < 0) return AVERROR(EACCES);
    written_ = DescriptorIdentity(fd);
  } else {
    // The muxer opens its file again: the same temporary file, to read it
    // back or to write it anew.
    fd = ::open(tempPath_.c_str(),
                ((flags & AVIO_FLAG_WRITE) ? O_WRONLY | O_TRUNC : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return AVERROR(errno);
    if (!DescriptorIdentity(fd).SameFileAs(written_)) {
      ::close(fd);
      return AVERROR(ENOENT);
    }
  }
  return Wrap(fd, flags, pb);
}

int TOutputLanding::OpenOther(const std::string& path, int flags, AVIOContext** pb) {
  if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE) return AVERROR(ENOSYS);
  if (!(flags & AVIO_FLAG_WRITE)) {
    const int fd = OpenNonBlocking(path, O_RDONLY);
    if (fd < 0) return AVERROR(errno);
    if (!DescriptorIdentity(fd).Regular) {
      ::close(fd);
      return AVERROR(EINVAL);
    }
    return Wrap(fd, flags, pb);
  }
  int fd = OpenNonBlocking(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (fd >= 0) {
    created_.push_back({path, DescriptorIdentity(fd)});
    return Wrap(fd, flags, pb);
  }
  if (errno != EEXIST) return AVERROR(errno);
  // The name is held. Written again only when it is a regular file that
  // this output made, or that it may replace; a link, a pipe or a device is
  // never written through.
  const platform::TFileIdentity held = EntryIdentity(path);
  if (!held.Regular || (!CreatedFileAt(path) && !overwrite_)) return AVERROR(EEXIST);
  fd = OpenNonBlocking(path, O_WRONLY | O_TRUNC | O_NOFOLLOW);
  if (fd < 0) return AVERROR(errno);
  if (!DescriptorIdentity(fd).SameFileAs(held)) {
    ::close(fd);
    return AVERROR(EEXIST);
  }
  return Wrap(fd, flags, pb);
}

bool TOutputLanding::Land(std::string& landedPath, std::string& error) {
  landedPath.clear();
  if (!Local()) return true;
  if (!openFailure_.empty()) {
    error = openFailure_;
    Discard();
    return false;
  }
  if (tempPath_.empty()) {
    // A muxer that writes its playlist under a name of its own and renames
    // it itself: the file at the name is one it made here.
    if (CreatedFileAt(finalPath_)) {
      landed_ = true;
      landedPath = finalPath_;
      return true;
    }
    error = finalPath_ + ": the output format writes no file of this name";
    Discard();
    return false;
  }
  for (AVIOContext* pb : open_) FreeOwnIOContext(&pb);
  open_.clear();
  const int fd = ::open(tempPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !DescriptorIdentity(fd).SameFileAs(written_)) {
    if (fd >= 0) ::close(fd);
    error = finalPath_ + ": the file being written or its folder was removed during the conversion";
    Discard();
    return false;
  }
  const bool synced = platform::SyncFile(fd);
  ::close(fd);
  if (!synced) {
    error = finalPath_ + ": the finished file could not be written to the disk";
    Discard();
    return false;
  }
  std::string landed;
  if (!platform::LandFile(tempPath_, finalPath_, overwrite_, landed, error)) {
    Discard();
    return false;
  }
  landed_ = true;
  landedPath = landed;
  return true;
}

void TOutputLanding::RemoveIfStillOurs(const TCreated& file) {
  const platform::TFileIdentity now = EntryIdentity(file.Path);
  if (now.Regular && now.SameFileAs(file.Identity)) ::unlink(file.Path.c_str());
}

bool TOutputLanding::CreatedFileAt(const std::string& path) const {
  const platform::TFileIdentity held = EntryIdentity(path);
  return held.Regular && std::any_of(created_.begin(), created_.end(),
                                     [&](const TCreated& c) { return c.Identity.SameFileAs(held); });
}

void TOutputLanding::Discard() {
  if (landed_) return;
  if (!tempPath_.empty()) RemoveIfStillOurs({tempPath_, written_});
  // A file the muxer made and moved onto the name itself.
  if (Local() && CreatedFileAt(finalPath_)) ::unlink(finalPath_.c_str());
  for (size_t i = created_.size(); i-- > 0;) RemoveIfStillOurs(created_[i]);
  created_.clear();
}
