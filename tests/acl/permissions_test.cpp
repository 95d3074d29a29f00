#include "config/permissions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands.h"

namespace {

using shell::acl::Permission;
using shell::acl::PermissionTable;

std::string dashed(std::string_view command) {
  std::string s(command);
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

std::vector<std::string> patterns(const std::vector<shell::acl::Glob>& globs) {
  std::vector<std::string> out;
  for (const auto& g : globs) out.push_back(g.pattern());
  return out;
}

const nlohmann::json kDefaultUrls = nlohmann::json::parse(
    R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");

std::vector<nlohmann::json> default_urls() {
  return {kDefaultUrls.begin(), kDefaultUrls.end()};
}

class Catalogue : public ::testing::Test {
 protected:
  const shell::PermissionCatalogue catalogue = config::make_permission_catalogue();
};

TEST_F(Catalogue, HasElevenModulesAndTheirCounts) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : catalogue) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources", "core:tray",
                                            "core:webview", "core:window", "opener"}));

  const std::map<std::string, std::size_t> commands_per_module = {
      {"core:app", 18},    {"core:event", 4},     {"core:image", 5}, {"core:menu", 22},
      {"core:path", 9},    {"core:resources", 1}, {"core:tray", 16}, {"core:webview", 18},
      {"core:window", 79}, {"opener", 3}};
  std::size_t commands = 0, permissions = 0, granted = 0;
  for (const auto& [prefix, module] : catalogue) {
    EXPECT_EQ(module.default_set.identifier, "default") << prefix;
    EXPECT_EQ(module.default_set.description, "") << prefix;
    EXPECT_TRUE(module.sets.empty()) << prefix;
    std::size_t allows = 0;
    for (const auto& [name, p] : module.permissions) {
      EXPECT_FALSE(p.platforms) << name;
      if (name.starts_with("allow-") && p.allow.size() == 1) ++allows;
    }
    permissions += module.permissions.size();
    commands += allows;
    if (prefix != "core") {
      EXPECT_EQ(allows, commands_per_module.at(prefix)) << prefix;
      for (const std::string& id : module.default_set.permissions)
        if (module.permissions.at(id).allow.size() == 1) ++granted;
    }
  }
  EXPECT_EQ(commands, 175u);
  EXPECT_EQ(permissions, 351u);
  EXPECT_EQ(granted, 99u);
}

TEST_F(Catalogue, EveryCommandHasAnAllowAndADenyPermission) {
  for (const auto& list : acl_test::modules()) {
    const auto& module = catalogue.at(std::string(list.prefix));
    std::set<std::string> expected;
    for (auto v : {&list.granted, &list.withheld}) {
      for (std::string_view c : *v) {
        expected.insert("allow-" + dashed(c));
        expected.insert("deny-" + dashed(c));
        const Permission& allow = module.permissions.at("allow-" + dashed(c));
        EXPECT_EQ(allow.allow, std::vector<std::string>{std::string(c)});
        EXPECT_TRUE(allow.deny.empty());
        EXPECT_TRUE(allow.scope.allow.empty() && allow.scope.deny.empty());
        const Permission& deny = module.permissions.at("deny-" + dashed(c));
        EXPECT_TRUE(deny.allow.empty());
        EXPECT_EQ(deny.deny, std::vector<std::string>{std::string(c)});
      }
    }
    if (list.prefix == "opener") expected.insert("allow-default-urls");
    std::set<std::string> actual;
    for (const auto& [name, p] : module.permissions) actual.insert(name);
    EXPECT_EQ(actual, expected) << list.prefix;
  }
}

TEST_F(Catalogue, PermissionNamesDashTheCommandName) {
  struct Case {
    std::string_view prefix, permission, allows, denies;
  };
  const Case cases[] = {
      {"core:window", "allow-set-title", "set_title", ""},
      {"core:window", "deny-is-visible", "", "is_visible"},
      {"core:window", "allow-title", "title", ""},
      {"core:menu", "allow-set-as-windows-menu-for-nsapp", "set_as_windows_menu_for_nsapp", ""},
      {"core:app", "deny-shell-version", "", "shell_version"},
      {"core:event", "allow-emit-to", "emit_to", ""},
      {"opener", "allow-reveal-item-in-dir", "reveal_item_in_dir", ""},
  };
  for (const Case& c : cases) {
    const auto& perms = catalogue.at(std::string(c.prefix)).permissions;
    const auto it = perms.find(std::string(c.permission));
    ASSERT_NE(it, perms.end()) << c.permission;
    EXPECT_EQ(it->second.allow.empty() ? "" : it->second.allow.at(0), c.allows) << c.permission;
    EXPECT_EQ(it->second.deny.empty() ? "" : it->second.deny.at(0), c.denies) << c.permission;
  }
  EXPECT_FALSE(catalogue.at("core:window").permissions.contains("allow-set_title"));
}

TEST_F(Catalogue, CoreDefaultSetNamesTheModuleDefaultsInOrder) {
  const auto& core = catalogue.at("core");
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_EQ(core.default_set.permissions,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST_F(Catalogue, ModuleDefaultSetsAllowTheGrantedCommandsInOrder) {
  for (const auto& list : acl_test::modules()) {
    std::vector<std::string> expected;
    for (std::string_view c : list.granted) expected.push_back("allow-" + dashed(c));
    if (list.prefix == "opener") expected.push_back("allow-default-urls");
    EXPECT_EQ(catalogue.at(std::string(list.prefix)).default_set.permissions, expected)
        << list.prefix;
  }
}

TEST_F(Catalogue, OpenerDefaultUrlsAreItsScope) {
  const auto& opener = catalogue.at("opener");
  EXPECT_EQ(opener.default_set.permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
  const Permission& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allow.empty());
  EXPECT_TRUE(urls.deny.empty());
  EXPECT_EQ(urls.scope.allow, default_urls());
  EXPECT_EQ(nlohmann::json(urls.scope.allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_TRUE(urls.scope.deny.empty());
}

TEST_F(Catalogue, ResolvesToTheGrantedCommandsForTheMainWindow) {
  const PermissionTable table = config::resolve_permission_table(catalogue).value();

  std::set<std::string> expected;
  for (const auto& list : acl_test::modules())
    for (std::string_view c : list.granted)
      expected.insert("plugin:" + std::string(list.module) + "|" + std::string(c));
  ASSERT_EQ(expected.size(), 99u);
  std::set<std::string> actual;
  for (const auto& [id, entries] : table.allowed) actual.insert(id);
  EXPECT_EQ(actual, expected);

  for (const auto& [id, entries] : table.allowed) {
    const std::size_t locals = id == "plugin:opener|open_url" ? 2 : 1;
    ASSERT_EQ(entries.size(), locals) << id;
    EXPECT_FALSE(entries[0].remote) << id;
    EXPECT_EQ(patterns(entries[0].windows), std::vector<std::string>{"main"}) << id;
    EXPECT_TRUE(entries[0].webviews.empty()) << id;
    EXPECT_FALSE(entries[0].scope) << id;
  }
  const auto& open_url = table.allowed.at("plugin:opener|open_url");
  ASSERT_TRUE(open_url[1].remote);
  EXPECT_EQ(open_url[1].remote->text(), "*://workbay.velmora.com|workbay.velmora.app:*");
  EXPECT_EQ(patterns(open_url[1].windows), std::vector<std::string>{"main"});
  EXPECT_TRUE(open_url[1].webviews.empty());
  EXPECT_FALSE(open_url[1].scope);

  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  ASSERT_EQ(table.global_scopes.size(), 1u);
  ASSERT_NE(table.global_scope("opener"), nullptr);
  EXPECT_EQ(table.global_scope("opener")->allow, default_urls());
  EXPECT_TRUE(table.global_scope("opener")->deny.empty());
  EXPECT_EQ(table.global_scope("window"), nullptr);
  EXPECT_FALSE(table.check_app_commands);
}

// The remote grant admits the pages of the navigation table's hosts, each
// host taken literally, and no remote page at all when the table has none.
TEST_F(Catalogue, TheRemoteGrantIsMadeFromTheNavigationTablesHosts) {
  const shell::NavigationTable two{{}, {}, {"one.test", "a*b"}};
  const shell::NavigationTable none{{}, {}, {}};
  struct Case {
    const shell::NavigationTable* table;
    const char* page;
    bool admitted;
  };
  const Case cases[] = {
      {&two, "https://one.test/x?y#z", true},
      {&two, "http://one.test:8080/", true},
      {&two, "foo://a*b/", true},
      {&two, "foo://axb/", false},  // '*' in a host is no wildcard
      {&two, "foo://a*bc/", false},
      {&two, "https://sub.one.test/", false},
      {&two, "https://workbay.velmora.com/", false},
      {&none, "https://workbay.velmora.com/", false},
      {&none, "https://one.test/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const PermissionTable table =
        config::resolve_permission_table(catalogue, config::builtin_grants(*c.table)).value();
    const auto url = shell::url::Url::parse(c.page).value();
    bool admitted = false;
    for (const auto& entry : table.allowed.at("plugin:opener|open_url"))
      admitted = admitted || (entry.remote && entry.remote->matches(url));
    EXPECT_EQ(admitted, c.admitted);
  }
  EXPECT_EQ(config::builtin_grants(none).size(), 1u);
  EXPECT_EQ(config::builtin_grants(two).back().remote, "*://one.test|a[*]b:*");
}

TEST_F(Catalogue, TableFollowsTheCatalogue) {
  shell::PermissionCatalogue edited = catalogue;
  auto& window = edited.at("core:window").default_set.permissions;
  window.erase(std::find(window.begin(), window.end(), "allow-title"));
  window.push_back("deny-close");
  window.push_back("allow-set-title");
  edited.at("opener").permissions.at("allow-default-urls").scope.deny.push_back({{"url", "tel:*"}});

  const PermissionTable table = config::resolve_permission_table(edited).value();
  EXPECT_FALSE(table.allowed.contains("plugin:window|title"));
  EXPECT_TRUE(table.allowed.contains("plugin:window|set_title"));
  ASSERT_TRUE(table.denied.contains("plugin:window|close"));
  EXPECT_EQ(table.denied.at("plugin:window|close").size(), 1u);
  EXPECT_EQ(table.allowed.size(), 99u);
  EXPECT_EQ(nlohmann::json(table.global_scope("opener")->deny).dump(), R"([{"url":"tel:*"}])");
}

TEST_F(Catalogue, CommandsReachedTwiceOrInACycleGrantOnce) {
  shell::PermissionCatalogue edited = catalogue;
  auto& opener = edited.at("opener");
  opener.permissions["also-open-path"].allow = {"open_path"};
  opener.sets["a"] = {"a", "", {"b", "allow-open-path", "also-open-path"}};
  opener.sets["b"] = {"b", "", {"a", "opener:allow-open-path", "default"}};
  const PermissionTable table =
      config::resolve_permission_table(
          edited, {{{"opener:a", "opener:default"}, {"main"}, {}, std::nullopt}})
          .value();
  EXPECT_EQ(table.allowed.size(), 3u);
  EXPECT_EQ(table.allowed.at("plugin:opener|open_path").size(), 1u);
  EXPECT_EQ(table.global_scope("opener")->allow.size(), 4u);
}

TEST_F(Catalogue, UnknownNamesAndBadPatternsFailWithTheirReason) {
  const config::Grant all{{"core:default", "opener:default"}, {"main"}, {}, std::nullopt};
  shell::PermissionCatalogue unknown_command = catalogue;
  unknown_command.at("core:window").default_set.permissions.push_back("allow-fly");
  shell::PermissionCatalogue unknown_module = catalogue;
  unknown_module.at("core").default_set.permissions.push_back("core:clipboard:default");
  // Even a set that nothing grants must name what exists.
  shell::PermissionCatalogue unused_set = catalogue;
  unused_set.at("opener").sets["extra"] = {"extra", "", {"allow-everything"}};

  struct Case {
    const shell::PermissionCatalogue& catalogue;
    config::Grant grant;
    std::string error;
  };
  const Case cases[] = {
      {unknown_command, all,
       "unknown permission \"core:window:allow-fly\" named by core:window:default"},
      {unknown_module, all, "unknown permission \"core:clipboard:default\" named by core:default"},
      {unused_set, all, "unknown permission \"opener:allow-everything\" named by opener:extra"},
      {catalogue,
       {{"opener:allow-nothing"}, {"main"}, {}, std::nullopt},
       "unknown permission \"opener:allow-nothing\" named by a grant"},
      {catalogue,
       {{"default"}, {"main"}, {}, std::nullopt},
       "permission grant names \"default\" without its module"},
      {catalogue,
       {{"core:default"}, {"[main"}, {}, std::nullopt},
       R"(permission grant: unclosed "[" at byte 0 of glob "[main")"},
      {catalogue,
       {{"core:default"}, {"main"}, {"panel-[0-9"}, std::nullopt},
       R"(permission grant: unclosed "[" at byte 6 of glob "panel-[0-9")"},
      {catalogue,
       {{"opener:allow-open-url"}, {"main"}, {}, "workbay.velmora.com"},
       R"(permission grant: URL pattern "workbay.velmora.com": expected scheme "://")"},
      {catalogue,
       {{"opener:allow-open-url"}, {"main"}, {}, "https://[x"},
       R"(permission grant: URL pattern "https://[x": host: unclosed "[" at byte 0 of glob "[x")"},
  };
  for (const Case& c : cases) {
    auto table = config::resolve_permission_table(c.catalogue, {c.grant});
    ASSERT_FALSE(table) << c.error;
    EXPECT_EQ(table.error().message, c.error);
  }
  EXPECT_TRUE(config::resolve_permission_table(catalogue, {all}));
}

}  // namespace
