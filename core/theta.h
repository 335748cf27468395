// Tables over the fit's parameters, free and held: entries 0..n like every
// vector of the program (slot 0 unused unless noted), sized from the
// problem's number of parameters, not from the dialog's limit.  What the
// model sees of them (ModelIo::p) is the model's own and keeps its size.
#ifndef VORNAK_CORE_THETA_H_
#define VORNAK_CORE_THETA_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "models/model.h"

namespace vornak {

// A vector over the parameters, [0..n].
using ThetaVector = std::vector<double>;

// A square table over the parameters, rows and columns 0..n, in one block
// row by row: a[q][k].
class ThetaMatrix {
 public:
  ThetaMatrix() = default;
  explicit ThetaMatrix(int n, double fill = 0) { assign(n, fill); }
  // Rows and columns 0..n, every element fill.
  void assign(int n, double fill = 0) {
    side_ = static_cast<std::size_t>(n) + 1;
    a_.assign(side_ * side_, fill);
  }
  int n() const { return static_cast<int>(side_) - 1; }
  double* operator[](int q) { return a_.data() + static_cast<std::size_t>(q) * side_; }
  const double* operator[](int q) const { return a_.data() + static_cast<std::size_t>(q) * side_; }

 private:
  std::size_t side_ = 0;
  std::vector<double> a_;
};

// Flags over the parameters.  A flag never set reads false, so the flags
// need no size of their own; setting one makes room for it.
class ThetaFlags {
 public:
  bool operator[](int q) const { return static_cast<std::size_t>(q) < on_.size() && on_[q].on; }
  bool& operator[](int q) {
    if (static_cast<std::size_t>(q) >= on_.size()) on_.resize(static_cast<std::size_t>(q) + 1);
    return on_[q].on;
  }

 private:
  struct Flag {
    bool on = false;
  };
  std::vector<Flag> on_;
};

// The scratch of one pass over the parameters: room for N elements in
// place, so that a problem of the dialog's size takes nothing from the
// heap, and a block on the heap beyond, kept when the size shrinks.  The
// elements are not initialised.
template <class T, std::size_t N = kPSlots>
class ThetaScratch {
 public:
  ThetaScratch() = default;
  explicit ThetaScratch(std::size_t size) { resize(size); }
  ThetaScratch(const ThetaScratch&) = delete;
  ThetaScratch& operator=(const ThetaScratch&) = delete;
  void resize(std::size_t size) {
    if (size > N && size > heap_size_) {
      heap_.reset(new T[size]);
      heap_size_ = size;
    }
    data_ = size > N ? heap_.get() : local_;
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  T local_[N];
  std::unique_ptr<T[]> heap_;
  std::size_t heap_size_ = 0;
  T* data_ = local_;
};

}  // namespace vornak

#endif  // VORNAK_CORE_THETA_H_
