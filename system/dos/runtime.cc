// The freestanding C++ runtime of the DOS program: a heap inside the
// program's segment for operator new and delete, and the ends of the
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
extern "C" char __heap_end[];

namespace {

// The heap is a row of blocks from __heap_start to __heap_end, each a header
// and its bytes; free neighbours are joined while a block is looked for.
struct BlockHeader {
  uint16_t size;  // header included, a multiple of 4
  uint16_t free;
};

bool g_heap_ready = false;

BlockHeader* next_block(BlockHeader* block) {
  return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block) + block->size);
}

bool in_heap(BlockHeader* block) { return reinterpret_cast<char*>(block) < __heap_end; }

void join_free_followers(BlockHeader* block) {
  for (BlockHeader* next = next_block(block); in_heap(next) && next->free;
       next = next_block(block)) {
    block->size = static_cast<uint16_t>(block->size + next->size);
  }
}

void* allocate(size_t size) {
  if (size >= static_cast<size_t>(__heap_end - __heap_start)) fail("Not enough memory");
  if (!g_heap_ready) {
    BlockHeader* whole = reinterpret_cast<BlockHeader*>(__heap_start);
    whole->size = static_cast<uint16_t>(__heap_end - __heap_start);
    whole->free = 1;
    g_heap_ready = true;
  }
  const size_t needed = (size + sizeof(BlockHeader) + 3) & ~static_cast<size_t>(3);
  for (BlockHeader* block = reinterpret_cast<BlockHeader*>(__heap_start); in_heap(block);
       block = next_block(block)) {
    if (!block->free) continue;
    join_free_followers(block);
    if (block->size < needed) continue;
    if (block->size - needed >= 2 * sizeof(BlockHeader)) {
      BlockHeader* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block) + needed);
      rest->size = static_cast<uint16_t>(block->size - needed);
      rest->free = 1;
      block->size = static_cast<uint16_t>(needed);
    }
    block->free = 0;
    return block + 1;
  }
  fail("Not enough memory");
}

void release(void* pointer) {
  if (pointer != nullptr) (static_cast<BlockHeader*>(pointer) - 1)->free = 1;
}

}  // namespace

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
