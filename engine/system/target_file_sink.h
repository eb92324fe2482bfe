#pragma once
// The file end of a target chain.
//
// A compressor that closes over a full disk keeps offering its last output until the device
// takes some of it; a file that takes nothing would keep it waiting forever. This sink writes
// into the job's file stream (which stays owned by the job) and throws once the file accepts
// nothing, so the chain's write or close fails instead of hanging.

#include <boost/iostreams/categories.hpp>
#include <cerrno>
#include <ios>
#include <ostream>

namespace velbrook {

class TargetFileSink {
 public:
  using char_type = char;
  using category = boost::iostreams::sink_tag;

  explicit TargetFileSink(std::ostream& file) : File(&file) {}

  std::streamsize write(const char* bytes, std::streamsize count) {
    errno = 0;
    const std::streamsize written = File->rdbuf()->sputn(bytes, count);
    if (written <= 0 && count > 0) {
      const int error = errno != 0 ? errno : EIO;
      File->setstate(std::ios::badbit);
      errno = error;
      throw std::ios_base::failure("the target file takes no more data");
    }
    return written;
  }

 private:
  std::ostream* File;
};

}  // namespace velbrook
