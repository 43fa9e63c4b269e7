// The freestanding C++ runtime of the DOS program: a heap at the end of the
// program's memory block for operator new and delete, and the ends of the
// library's error paths, which without exceptions can only stop the program.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <new>
#include <string>

#include "system/dos/dos.h"

// The library's std::string members are compiled here once; the linker keeps
// those that are used.
template class std::basic_string<char>;

namespace {

constexpr int kFailedStatus = 255;

[[noreturn]] void fail(const char* message) {
  write_handle(2, message, static_cast<uint16_t>(strlen(message)));
  write_handle(2, "\r\n", 2);
  end_program(kFailedStatus);
}

}  // namespace

// DOS compares names in ASCII.
int tolower(int c) noexcept { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// ---- The heap ----------------------------------------------------------------

extern "C" char __heap_start[];

namespace {

// The heap is a row of blocks from __heap_start to g_heap_end, each a header
// and its bytes; free neighbours are joined while a block is looked for. It
// ends where the program's memory block ends: it grows by asking DOS for a
// larger block (4Ah) when no free block serves, and release_free_heap gives
// its free end back. Its pointers are offsets in the program's segment, so
// all of it must lie there: a larger block of the program's own always
// does, while a block of DOS's allocation (48h) lies wherever DOS's
// allocation strategy puts it, below the program or beyond its 64 KiB.
struct BlockHeader {
  uint16_t size;  // header included, a multiple of 4
  uint16_t free;
};

constexpr uint32_t kSegmentEnd = 0x10000;
constexpr uint32_t kParagraph = 16;

char* g_heap_end = __heap_start;

uint32_t offset_in_segment(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

BlockHeader* first_block() { return reinterpret_cast<BlockHeader*>(__heap_start); }

BlockHeader* next_block(BlockHeader* block) {
  return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block) + block->size);
}

bool in_heap(BlockHeader* block) { return reinterpret_cast<char*>(block) < g_heap_end; }

void join_free_followers(BlockHeader* block) {
  for (BlockHeader* next = next_block(block); in_heap(next) && next->free;
       next = next_block(block)) {
    block->size = static_cast<uint16_t>(block->size + next->size);
  }
}

// Joins every run of free blocks; returns the heap's last block, or null
// when the heap is empty.
BlockHeader* join_all_free() {
  BlockHeader* last = nullptr;
  for (BlockHeader* block = first_block(); in_heap(block); block = next_block(block)) {
    if (block->free) join_free_followers(block);
    last = block;
  }
  return last;
}

// Resizes the program's memory block (4Ah) to end at `end` rounded up to a
// paragraph, and the heap with it; false, the heap unchanged, when DOS has
// not that memory there or the end lies beyond the segment.
bool set_heap_end(uint32_t end) {
  const uint32_t paragraphs = (end + kParagraph - 1) / kParagraph;
  if (paragraphs > kSegmentEnd / kParagraph) return false;
  DosRegisters r;
  r.ax = 0x4a00;
  r.bx = static_cast<uint16_t>(paragraphs);
  if (!call_dos(&r)) return false;
  g_heap_end = reinterpret_cast<char*>(static_cast<uintptr_t>(paragraphs * kParagraph));
  return true;
}

// Marks the first `needed` bytes of the free `block` used, and the rest, if
// it can hold a header and more, a free block of its own.
void* take(BlockHeader* block, uint32_t needed) {
  if (block->size - needed >= 2 * sizeof(BlockHeader)) {
    BlockHeader* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block) + needed);
    rest->size = static_cast<uint16_t>(block->size - needed);
    rest->free = 1;
    block->size = static_cast<uint16_t>(needed);
  }
  block->free = 0;
  return block + 1;
}

// The heap grows by `needed` bytes from its end, or from its last block
// when that is free, which the new one joins. When DOS has not the memory,
// the program ends with "Not enough memory" and touches nothing beyond the
// heap's old end, though DOS may have enlarged the block as far as it could.
void* grow_and_take(BlockHeader* last, uint32_t needed) {
  BlockHeader* block =
      last != nullptr && last->free ? last : reinterpret_cast<BlockHeader*>(g_heap_end);
  if (!set_heap_end(offset_in_segment(block) + needed)) fail("Not enough memory");
  block->size = static_cast<uint16_t>(g_heap_end - reinterpret_cast<char*>(block));
  block->free = 1;
  return take(block, needed);
}

void* allocate(size_t size) {
  if (size >= kSegmentEnd) fail("Not enough memory");
  const uint32_t needed = (static_cast<uint32_t>(size) + sizeof(BlockHeader) + 3) & ~3u;
  BlockHeader* last = nullptr;
  for (BlockHeader* block = first_block(); in_heap(block); block = next_block(block)) {
    last = block;
    if (!block->free) continue;
    join_free_followers(block);
    if (block->size >= needed) return take(block, needed);
  }
  return grow_and_take(last, needed);
}

void release(void* pointer) {
  if (pointer != nullptr) (static_cast<BlockHeader*>(pointer) - 1)->free = 1;
}

}  // namespace

// The program's block then ends at the first paragraph boundary from the
// end of the last object in use; the free bytes below it stay the heap's
// last block.
void release_free_heap() {
  BlockHeader* last = join_all_free();
  if (last == nullptr || !last->free) return;
  const uint32_t start = offset_in_segment(last);
  if (set_heap_end(start) && offset_in_segment(g_heap_end) > start) {
    last->size = static_cast<uint16_t>(offset_in_segment(g_heap_end) - start);
  }
}

void* operator new(size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }

// ---- Ends of the library's error paths ------------------------------------------

namespace std {
void __throw_bad_alloc() { fail("Not enough memory"); }
void __throw_bad_array_new_length() { fail("Not enough memory"); }
void __throw_length_error(const char* what) { fail(what); }
void __throw_logic_error(const char* what) { fail(what); }
void __throw_out_of_range_fmt(const char* what, ...) { fail(what); }
}  // namespace std

// Objects with static storage are never destroyed: DOS takes the memory back
// and closes the files when the program ends.
extern "C" int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;
