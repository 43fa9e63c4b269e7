// The limits of the list file, which the installer enforces when it reads
// one and mkdisks keeps when it writes one.
#ifndef INSTALL_LIST_LIMITS_H_
#define INSTALL_LIST_LIMITS_H_

#include <stddef.h>

// Line 1, the product's title.
constexpr size_t kMaxTitle = 38;
// Line 2, the default destination.
constexpr size_t kMaxDestination = 142;
// Each entry line: the action character and the name.
constexpr size_t kMaxEntry = 12;
// Entry lines after the first two.
constexpr size_t kMaxEntries = 15;

#endif  // INSTALL_LIST_LIMITS_H_
