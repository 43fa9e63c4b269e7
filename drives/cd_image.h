// A reader of CD images of our own: plain ISO 9660 images, and raw .bin
// images whose 2352-byte sectors are unwrapped as they are read. It reads
// the folders only, and records where each file's data lies. It trusts
// nothing in the image: every offset is checked against the image's size
// and each folder's sectors are read at most once, so the work is bounded
// by the image.
#ifndef DRIVES_CD_IMAGE_H_
#define DRIVES_CD_IMAGE_H_

#include <memory>
#include <string>

#include "drives/disk_image.h"

// How an image holds its 2048-byte data sectors: alone, or inside raw
// 2352-byte sectors after a 16-byte (Mode 1) or 24-byte (Mode 2 form 1)
// header.
struct CdLayout {
  uint32_t sector_bytes = 2048;
  uint32_t header_bytes = 0;
};

// True, with `layout` set, when `image` holds an ISO 9660 volume ("CD001"
// in its first volume descriptor) in one of the layouts.
bool find_cd_layout(const ByteSource& image, CdLayout* layout);

// The data sectors of `image` (which must outlive them), one after another:
// the offsets the reader gives to its visitor.
std::unique_ptr<ByteSource> cd_data_sectors(const ByteSource& image, const CdLayout& layout);

// Gives every folder and file of the CD whose data sectors are `sectors`
// to `visitor`, each folder before what it holds, with their primary (8.3)
// names, without Joliet or Rock Ridge, version suffixes (";1") and a
// trailing dot dropped; a file's data as one piece of `sectors`, and a file
// whose data is another's as a link to it. Sets `label` to the volume
// label. False, with `error` set, when the visitor stops or at the first
// damage: no primary volume descriptor, or one whose sectors are not of
// 2048 bytes; a folder or file that lies past the end of the image; a
// folder whose sectors are another's (a folder that leads back into one
// already read) or that holds more than 65,536 entries; folders nested more
// than 32 deep; an entry cut short; a file in several extents or
// interleaved; files whose data overlap (their files would hold more data
// than the image).
bool read_cd_image(const ByteSource& sectors, DiskVisitor* visitor, std::string* label,
                   std::string* error);

#endif  // DRIVES_CD_IMAGE_H_
