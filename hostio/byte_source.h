// Bytes read at any offset: a host file, a file on a disk image (read in
// place from the image's extents), or bytes in memory. The readers of disk
// images and of archives take them, so that a file on an image is read
// where it lies.
#ifndef HOSTIO_BYTE_SOURCE_H_
#define HOSTIO_BYTE_SOURCE_H_

#include <stddef.h>
#include <stdint.h>

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads `count` bytes at `offset` into `out`; false when they are not all
  // there (past the end, or a read error), with errno set (EIO when no call
  // set it).
  virtual bool read(uint64_t offset, void* out, size_t count) const = 0;
  // Writes `count` bytes at `offset` to the descriptor `fd` at its current
  // position; false, with errno set, when they could not all be read or
  // written. Here through a buffer of 64 KiB.
  virtual bool copy_to(int fd, uint64_t offset, uint64_t count) const;
};

// A host file's bytes through an open descriptor, owned or not.
class FileBytes : public ByteSource {
 public:
  FileBytes(int fd, uint64_t size, bool owned = false) : fd_(fd), size_(size), owned_(owned) {}
  ~FileBytes() override;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  // The bytes of `fd` (not owned), as long as fstat says it is; none when
  // it cannot tell.
  static FileBytes of(int fd);

  int fd() const { return fd_; }
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t count) const override;
  // In the kernel, without a buffer of ours: copy_file_range, else
  // sendfile, else through a buffer.
  bool copy_to(int fd, uint64_t offset, uint64_t count) const override;

 private:
  int fd_;
  uint64_t size_;
  bool owned_;
};

// Bytes held in memory, which it does not own.
class MemoryBytes : public ByteSource {
 public:
  MemoryBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t count) const override;

 private:
  const uint8_t* data_;
  size_t size_;
};

#endif  // HOSTIO_BYTE_SOURCE_H_
