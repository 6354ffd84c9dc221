// Installing hosts: references, the interface's reset state, and calls in flight.
#include <gtest/gtest.h>

#include "hostapi/interface_state.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

// The destructor writes through gone_, so the flag must outlive the host. Each test using this
// class therefore installs another host before its flag goes out of scope.
struct CountedHost : Host {
  explicit CountedHost(bool* gone) : gone_(gone) {}
  ~CountedHost() override { *gone_ = true; }
  double now_ms() override { return 7.0; }
  bool* gone_;
};

TEST(SetHost, InstallingTheCurrentHostAgainKeepsIt) {
  bool gone = false;
  set_host(std::make_shared<CountedHost>(&gone));
  // A weak reference watches the host without owning it, so it cannot keep the host alive and mask
  // a premature release.
  std::weak_ptr<Host> watch = current_host();
  // The slot is the only other owner: the new reference must be taken before the old one goes.
  HostPtr same = watch.lock();
  // Moving the reference in leaves the test with no ownership of its own; that is why the next
  // replacement can destroy the host.
  set_host(std::move(same));
  EXPECT_FALSE(gone);
  EXPECT_EQ(host().now_ms(), 7.0);
  set_host(std::make_shared<Host>());
  EXPECT_TRUE(gone);
  EXPECT_TRUE(watch.expired());
}

TEST(SetHost, ACallInFlightKeepsTheReplacedHostAlive) {
  bool gone = false;
  set_host(std::make_shared<CountedHost>(&gone));
  // host_call holds its own reference while the closure runs, so h stays valid after the slot is
  // refilled. The old host goes once the call returns, not before.
  double seen = host_call([&](Host& h) {
    set_host(std::make_shared<Host>());
    EXPECT_FALSE(gone);  // still held by this call
    return h.now_ms();
  });
  EXPECT_EQ(seen, 7.0);
  EXPECT_TRUE(gone);
  // The call answered 7 from the old host, while a fresh lookup already reaches the new one with
  // its clock at 0.
  EXPECT_EQ(host().now_ms(), 0.0);
}

TEST(SetHost, ResetsTheInterfaceStateAndCallsNoOperation) {
  auto first = testing::install_test_host();
  HostInterfaceState& state = host_interface_state();
  // Values other than the defaults go in first, since otherwise the reset could not be seen.
  state.first.set(5);
  state.second.set(6);
  state.cached = std::make_shared<int>(1);
  // Emptying the log here means that anything found in it later was caused by the swap.
  first->clear_log();
  auto second = std::make_shared<testing::TestHost>();
  set_host(second);
  EXPECT_EQ(state.first.peek(), 0);
  EXPECT_EQ(state.second.peek(), 0);
  EXPECT_EQ(state.cached, nullptr);
  EXPECT_TRUE(first->log.empty());
  EXPECT_TRUE(second->log.empty());
  EXPECT_EQ(current_host(), second);
}

TEST(SetHost, AMissingHostInstallsNoHost) {
  // A null pointer puts a plain Host in the slot, so host() still has something to refer to.
  set_host(nullptr);
  ASSERT_NE(current_host(), nullptr);
  EXPECT_EQ(host().now_ms(), 0.0);
  EXPECT_EQ(host().event_time_ms(), -1.0);
}

String hook_call(Object arg) { return arg ? u"with" : u"without"; }
String other_hook_call(Object) { return u"other"; }
void hook_void(Object, Object) {}

TEST(AppCallHooks, RegisteringAgainReplacesBoth) {
  ul_host_app_calls(&hook_call, &hook_void);
  EXPECT_EQ(app_call_hooks().call(nullptr), u"without");
  EXPECT_EQ(app_call_hooks().call_void, &hook_void);
  // The null second hook must overwrite hook_void; registering replaces the pair and does not
  // merge it with the earlier one.
  ul_host_app_calls(&other_hook_call, nullptr);
  EXPECT_EQ(app_call_hooks().call(nullptr), u"other");
  EXPECT_EQ(app_call_hooks().call_void, nullptr);
  // The hooks are shared by the whole process, so they are cleared for the tests that follow.
  ul_host_app_calls(nullptr, nullptr);
}

}  // namespace
}  // namespace ulra
