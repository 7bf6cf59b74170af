// The files one output of a conversion writes, and how they reach their
// names.
//
// A muxer never writes its output's name directly. Every file it opens goes
// through the format context's io_open callback, which is ours:
//  - the output's own name is served by a hidden temporary file beside it
//    (platform/file_landing.h), created when the muxer first opens it and
//    opened again for each later open (a muxer that rewrites its playlist,
//    or reads its file back to move the index to the front);
//  - any other local name (a playlist's segments, the pictures of a
//    sequence) is created without following a link, and remembered, so that
//    a failed conversion removes exactly the files it made; a name that
//    holds something that is not a regular file is refused, and so is an
//    existing file that the output may not replace;
//  - names of other protocols (a URL the user gave) go to the library.
// Land() moves the finished temporary file onto the name (or the next free
// "(New_N)" name); Discard() removes what a failed conversion made.
//
// Used by the thread that runs the task; the library calls the callbacks
// from inside the muxer calls of that thread.
#pragma once

#include <string>
#include <vector>

#include "media/library_tables.h"
#include "platform/paths.h"

class TOutputLanding {
 public:
  // `finalPath`: the output name on disk (its bytes), or "" for a URL.
  // With `overwrite` a regular file (or a link, or a pipe) that holds a name
  // is replaced when the output lands; without it the output takes the next
  // free name, and the muxer's other files never replace an existing file.
  TOutputLanding(std::string finalPath, bool overwrite);
  ~TOutputLanding();
  TOutputLanding(const TOutputLanding&) = delete;
  TOutputLanding& operator=(const TOutputLanding&) = delete;

  // Takes over oc's io_open / io_close (oc->opaque points here) and opens
  // oc->pb for a muxer that writes a file of its own. `libraryName` is the
  // name the library knows the output by. Removes leftover temporary files
  // of dead processes from the output's folder first. < 0 on failure, with
  // an English text in `error`.
  int Open(AVFormatContext* oc, const std::string& libraryName, std::string& error);
  // Flushes and closes oc->pb (the other files are closed by the muxer).
  void Close(AVFormatContext* oc);

  // Once the trailer is written and oc->pb closed: the output's file is
  // written to the disk and moved onto its name. `landedPath` gets the name
  // it has now (another one when the name was taken meanwhile). False, with
  // `error`, when the muxer wrote no file of the output's name or the move
  // failed (the folder was removed, say); everything is then discarded.
  bool Land(std::string& landedPath, std::string& error);
  // Removes the temporary file and every file the muxer created, each only
  // while the name still holds that very file. Idempotent; Land() makes it
  // a no-op for the landed file.
  void Discard();

  // The file that holds the output's bytes until it lands (identity of the
  // temporary file), for checks against the task's inputs.
  platform::TFileIdentity Written() const { return written_; }
  const std::string& FinalPath() const { return finalPath_; }
  bool Local() const { return !finalPath_.empty(); }

 private:
  struct TCreated {
    std::string Path;
    platform::TFileIdentity Identity;
  };

  static int IoOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options);
  static void IoClose(AVFormatContext* s, AVIOContext* pb);
  int OpenMain(int flags, AVIOContext** pb);
  int Wrap(int fd, int flags, AVIOContext** pb);
  int OpenOther(const std::string& path, int flags, AVIOContext** pb);
  void RemoveIfStillOurs(const TCreated& file);
  bool CreatedFileAt(const std::string& path) const;

  const std::string finalPath_;
  const bool overwrite_;
  std::string tempPath_;
  platform::TFileIdentity written_;
  std::vector<TCreated> created_;   // other files the muxer made, in order
  std::vector<AVIOContext*> open_;  // contexts of ours the muxer holds
  int (*libraryOpen_)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
  void (*libraryClose_)(AVFormatContext*, AVIOContext*) = nullptr;
  bool landed_ = false;
  std::string lastError_;    // of our own failures, for Open
  std::string openFailure_;  // the first file the muxer could not write
};
