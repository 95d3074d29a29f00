#include "opener/opener.h"

#include "shell/app.h"
#include "shell/commands.h"
#include "shell/url/url.h"

namespace opener {

using nlohmann::json;

shell::Result<void> Opener::open(std::string_view target) const {
  auto url = shell::url::Url::parse(target);
  if (!url) return shell::fail_with(std::string(kNotAllowed) + std::string(target));
  return system_(std::string(url->href()));
}

namespace {

// A single-quoted script literal of `text`: the JSON form (every byte
// outside printable ASCII escaped, broken UTF-8 replaced) with its quotes
// swapped.
std::string js_string(const std::string& text) {
  const std::string quoted = json(text).dump(-1, ' ', true, json::error_handler_t::replace);
  std::string out = "'";
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\') {
      ++i;
      if (quoted[i] != '"') out += '\\';
      out += quoted[i];
    } else {
      if (quoted[i] == '\'') out += '\\';
      out += quoted[i];
    }
  }
  return out + "'";
}

}  // namespace

std::string link_click_script(const std::vector<std::string>& schemes) {
  std::string protocols;
  for (const std::string& scheme : schemes) {
    if (!protocols.empty()) protocols += ", ";
    protocols += js_string(scheme + ":");
  }
  return R"js((() => {
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    let anchor = null;
    for (const node of event.composedPath()) {
      if (node && typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A') {
        anchor = node;
        break;
      }
    }
    if (!anchor) return;
    let target = anchor.getAttribute('target');
    if (!anchor.hasAttribute('target')) {
      const base = anchor.ownerDocument.querySelector('base[target]');
      target = base ? base.getAttribute('target') : null;
    }
    if (!anchor.href || !(target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    const url = new URL(anchor.href);
    if (![)js" +
         protocols + R"js(].includes(url.protocol)) return;
    event.preventDefault();
    window.__VELMORA_BRIDGE__.invoke('plugin:opener|open_url', {url});
  });
})();
)js";
}

namespace {

class OpenerPlugin final : public shell::Plugin {
 public:
  explicit OpenerPlugin(Options options) : options_(std::move(options)) {}

  std::string_view name() const override { return "opener"; }

  shell::Result<void> initialize(shell::App& app) override {
    app.manage(Opener{});
    app.register_command(
        "plugin:opener|open_url", [](const shell::CommandCall& c) -> shell::Result<json> {
          auto url = shell::string_arg(c, "url");
          if (!url) return shell::fail(std::move(url).error());
          auto with = shell::optional_string_arg(c, "with");
          if (!with) return shell::fail(std::move(with).error());
          if (auto allowed = check_scope(c.app.access().table(), c.grants, *url, *with); !allowed)
            return shell::fail(std::move(allowed).error());
          auto opener = c.app.state<Opener>();
          if (!opener) return shell::fail(std::move(opener).error());
          if (auto opened = (*opener)->open(*url); !opened)
            return shell::fail(std::move(opened).error());
          return json(nullptr);
        });
    app.register_command("plugin:opener|reveal_item_in_dir",
                         [](const shell::CommandCall& c) -> shell::Result<json> {
                           auto paths = shell::string_list_arg(c, "paths");
                           if (!paths) return shell::fail(std::move(paths).error());
                           if (auto shown = detail::system_reveal(*paths); !shown)
                             return shell::fail(std::move(shown).error());
                           return json(nullptr);
                         });
    return {};
  }

  std::vector<std::string> page_scripts() const override {
    if (!options_.route_link_clicks) return {};
    return {link_click_script(options_.link_schemes)};
  }

 private:
  Options options_;
};

}  // namespace

std::unique_ptr<shell::Plugin> init(Options options) {
  return std::make_unique<OpenerPlugin>(std::move(options));
}

}  // namespace opener
