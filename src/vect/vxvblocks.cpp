#include "vect/vxvblocks.h"

#include <algorithm>
#include <memory>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vx {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Memory for one chunk, aligned to 2 MB and, on Linux, marked for transparent huge
// pages (a hint the kernel may ignore). It comes from the heap all the same, so that
// memory checkers see the records like any other.
void* AllocateChunk(size_t bytes) {
  void* chunk = ::operator new (bytes, std::align_val_t{kHugePage});
#ifdef __linux__
  madvise(chunk, bytes, MADV_HUGEPAGE);
#endif
  return chunk;
}

void FreeChunk(void* chunk) {
  ::operator delete (chunk, std::align_val_t{kHugePage});
}

// Room for one more entry, growing geometrically, so that the push that follows cannot
// throw after memory has been taken.
template <class T>
void MakeRoomForOne(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(std::max<size_t>(16, 2 * v.capacity()));
}

}  // namespace

TVXVBlockList::~TVXVBlockList() {
  clear();
}

void* TVXVBlockList::TakeBlockMemory() {
  if (blocks_.size() < kHeapBlocks) return ::operator new(kBlockBytes);
  if (chunks_.empty() || usedInChunk_ == kBlocksPerChunk) {
    MakeRoomForOne(chunks_);
    chunks_.push_back(AllocateChunk(kChunkBytes));
    usedInChunk_ = 0;
  }
  return static_cast<char*>(chunks_.back()) + kBlockBytes * usedInChunk_++;
}

void TVXVBlockList::AddBlock() {
  MakeRoomForOne(blocks_);
  void* memory = TakeBlockMemory();
  // Default records are cheap to make and never throw; the vector has room already.
  auto* records = static_cast<TVXVObject*>(memory);
  std::uninitialized_value_construct_n(records, kRecords);
  blocks_.push_back(records);
}

void TVXVBlockList::clear() {
  for (size_t b = 0; b < blocks_.size(); ++b) {
    std::destroy_n(blocks_[b], kRecords);
    if (b < kHeapBlocks) ::operator delete(blocks_[b]);
  }
  blocks_.clear();
  for (void* c : chunks_) FreeChunk(c);
  chunks_.clear();
  usedInChunk_ = 0;
}

}  // namespace vx
