/*
 * Checks when a state tree creates its holders and in which order it destroys them. Holders append
 * "create" or "dispose" plus their name to a shared event list, which the tests compare with the
 * expected sequence. A creator may call back into the tree, so building one holder can first build
 * another. init has to point the shared list at the fixture's vector before a holder is
 * constructed.
 */
#include <QtTest>

#include "core/providers/state_tree.h"

using namespace tavrin;

namespace {

// Null until init runs. Holders use it unchecked, even in their destructor, so the vector must
// outlive the tree.
std::vector<std::string>* g_events = nullptr;

struct Holder {
  explicit Holder(std::string name) : name(std::move(name)) {
    // The parameter hides the member and has already been moved from, so this-> is needed to log
    // the real name.
    g_events->push_back("create " + this->name);
  }
  ~Holder() { g_events->push_back("dispose " + name); }
  std::string name;
};
struct UserProvider : Holder {
  UserProvider() : Holder("user") {}
};
struct OnboardingProvider : Holder {
  explicit OnboardingProvider(UserProvider&) : Holder("onboarding") {}
};
struct ServersProvider : Holder {
  ServersProvider() : Holder("servers") {}
};
struct VpnProvider : Holder {
  explicit VpnProvider(UserProvider& user) : Holder("vpn"), user(user) {}
  // Not owned: it stays valid because the tree disposes of the newer VpnProvider before
  // UserProvider.
  UserProvider& user;
};

// The holders as the app declares them: only VpnProvider is eager, and it reads UserProvider.
void declare(StateTree& tree) {
  using C = StateTree::Creation;
  tree.declare<UserProvider>(C::lazy, [](StateTree&) { return std::make_unique<UserProvider>(); });
  tree.declare<OnboardingProvider>(C::lazy, [](StateTree& t) {
    return std::make_unique<OnboardingProvider>(t.get<UserProvider>());
  });
  tree.declare<ServersProvider>(C::lazy,
                                [](StateTree&) { return std::make_unique<ServersProvider>(); });
  tree.declare<VpnProvider>(
      C::eager, [](StateTree& t) { return std::make_unique<VpnProvider>(t.get<UserProvider>()); });
}

}  // namespace

class TestStateTree : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    events_.clear();
    g_events = &events_;
  }

  void userProviderIsBuiltBeforeTheEagerVpnProvider() {
    {
      // The inner scope destroys the tree before the final comparison, so the dispose events are
      // in the list.
      StateTree tree;
      declare(tree);
      QVERIFY(events_.empty());
      tree.build();
      QCOMPARE(events_, (std::vector<std::string>{"create user", "create vpn"}));
      QCOMPARE(&tree.get<VpnProvider>().user, &tree.get<UserProvider>());
      tree.build();  // a rebuild creates nothing new
      QCOMPARE(events_.size(), size_t(2));
    }
    // Disposed with the tree, newest first.
    QCOMPARE(events_, (std::vector<std::string>{"create user", "create vpn", "dispose vpn",
                                                "dispose user"}));
  }

  void lazyHoldersComeAtTheirFirstLookup() {
    StateTree tree;
    declare(tree);
    tree.build();
    // Drops the events of the eager build, leaving only what the lookups below cause.
    events_.clear();
    auto& servers = tree.get<ServersProvider>();
    QCOMPARE(&tree.get<ServersProvider>(), &servers);
    QCOMPARE(events_, std::vector<std::string>{"create servers"});
    tree.get<OnboardingProvider>();
    QCOMPARE(events_.back(), std::string("create onboarding"));
  }

 private:
  std::vector<std::string> events_;
};

QTEST_APPLESS_MAIN(TestStateTree)
#include "tst_state_tree.moc"
