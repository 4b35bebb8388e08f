#pragma once
// A growable ring of compact samples: a young or empty ring costs almost nothing, a ring grows by a quarter when
// full, and never beyond `Cap`: at the cap, the oldest sample makes room for the new one.
#include <algorithm>
#include <cstdint>
#include <memory>

namespace qm::metrics {

// One stored sample: the time as an offset in milliseconds from its entry's base time, and the two usage values.
struct StoredSample {
  std::int32_t offset_ms;
  float cpu;
  float mem;
};
static_assert(sizeof(StoredSample) == 12);

template <std::uint32_t Cap>
class SampleRing {
 public:
  static constexpr std::uint32_t cap = Cap;

  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == Cap; }
  std::uint32_t size() const { return size_; }
  std::uint32_t capacity() const { return capacity_; }
  // Oldest first.
  const StoredSample& operator[](std::uint32_t index) const { return data_[(head_ + index) % capacity_]; }
  StoredSample& operator[](std::uint32_t index) { return data_[(head_ + index) % capacity_]; }
  const StoredSample& front() const { return (*this)[0]; }
  const StoredSample& back() const { return (*this)[size_ - 1]; }

  void pop_front() {
    head_ = (head_ + 1) % capacity_;
    --size_;
  }

  void push_back(StoredSample sample) {
    if (size_ == Cap) pop_front();
    if (size_ == capacity_) grow();
    data_[(head_ + size_) % capacity_] = sample;
    ++size_;
  }

 private:
  void grow() {
    const std::uint32_t wanted = std::min<std::uint32_t>(Cap, std::max<std::uint32_t>(8, capacity_ + capacity_ / 4));
    auto data = std::make_unique<StoredSample[]>(wanted);
    for (std::uint32_t i = 0; i < size_; ++i) data[i] = (*this)[i];
    data_ = std::move(data);
    capacity_ = wanted;
    head_ = 0;
  }

  std::unique_ptr<StoredSample[]> data_;
  std::uint32_t capacity_ = 0;
  std::uint32_t head_ = 0;
  std::uint32_t size_ = 0;
};

}  // namespace qm::metrics
