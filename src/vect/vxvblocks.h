#pragma once
// The store's slot records, in blocks of a fixed number that never move once made.
#include <cstddef>
#include <vector>

#include "vect/vxvobject.h"

namespace vx {

// A growing list of blocks of kRecords default records each. The first blocks come from
// the heap one by one, so that a small store stays small. Once the store has grown, new
// blocks are carved from large chunks that ask the system for 2 MB pages: a store of a
// million records then costs a few hundred page faults instead of tens of thousands.
class TVXVBlockList {
 public:
  static constexpr size_t kRecords = 512;

  TVXVBlockList() = default;
  ~TVXVBlockList();
  TVXVBlockList(const TVXVBlockList&) = delete;
  TVXVBlockList& operator=(const TVXVBlockList&) = delete;

  size_t size() const { return blocks_.size(); }
  TVXVObject* operator[](size_t block) const { return blocks_[block]; }
  // Appends a block of default records (throws std::bad_alloc when memory runs out).
  void AddBlock();
  // Destroys every record and gives all memory back.
  void clear();

 private:
  static constexpr size_t kBlockBytes = kRecords * sizeof(TVXVObject);
  // Blocks taken from the heap before chunks are used.
  static constexpr size_t kHeapBlocks = 16;
  static constexpr size_t kChunkBytes = size_t{8} << 20;
  static constexpr size_t kBlocksPerChunk = kChunkBytes / kBlockBytes;
  static_assert(kBlocksPerChunk >= 1);

  void* TakeBlockMemory();

  std::vector<TVXVObject*> blocks_;
  std::vector<void*> chunks_;
  size_t usedInChunk_ = 0;  // blocks carved from the last chunk
};

}  // namespace vx
