// CD images through libarchive's ISO 9660 reader: plain ISO images, and raw
// .bin images whose 2352-byte sectors are unwrapped as they are read.
#ifndef DRIVES_CD_IMAGE_H_
#define DRIVES_CD_IMAGE_H_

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

// Gives every folder and file of the CD to `visitor` with their primary
// (8.3) names, without Joliet or Rock Ridge, version suffixes (";1") and a
// trailing dot dropped, and sets `label` to the volume label. False, with
// `error` set, when the image is damaged, when an entry is no file or
// folder, when the files hold more data than the image (entries that share
// their data), or when the visitor stops.
bool read_cd_image(const ByteSource& image, const CdLayout& layout, DiskVisitor* visitor,
                   std::string* label, std::string* error);

#endif  // DRIVES_CD_IMAGE_H_
