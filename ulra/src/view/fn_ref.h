#pragma once
// A callable borrowed for the length of one call: a builder a structure call runs at once
// and keeps no copy of, taken without making a closure on the heap.
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ulra {

template <class Sig>
class FnRef;

template <class T>
inline constexpr bool is_std_function = false;
template <class S>
inline constexpr bool is_std_function<std::function<S>> = true;

template <class R, class... A>
class FnRef<R(A...)> {
 public:
  FnRef() = default;
  FnRef(std::nullptr_t) {}  // NOLINT: as an empty std::function converts
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef> &&
             std::is_invocable_r_v<R, std::remove_reference_t<F>&, A...>)
  FnRef(F&& f) {  // NOLINT: any callable converts, as to std::function
    using Target = std::remove_reference_t<F>;
    // An empty std::function or a null function pointer is an empty builder.
    if constexpr (std::is_pointer_v<std::remove_cvref_t<F>> ||
                  is_std_function<std::remove_cvref_t<F>>) {
      if (f == nullptr) return;
    }
    if constexpr (std::is_function_v<Target>) {
      // A function named directly: its address is what is kept.
      target_ = reinterpret_cast<void*>(&f);
      call_ = [](void* target, A... args) -> R {
        return std::invoke(reinterpret_cast<Target*>(target), std::forward<A>(args)...);
      };
    } else {
      target_ = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
      call_ = [](void* target, A... args) -> R {
        return std::invoke(*static_cast<Target*>(target), std::forward<A>(args)...);
      };
    }
  }

  explicit operator bool() const { return call_ != nullptr; }
  R operator()(A... args) const { return call_(target_, std::forward<A>(args)...); }

 private:
  void* target_{nullptr};
  R (*call_)(void*, A...){nullptr};
};

}  // namespace ulra
