// The "path" module: path text by the platform's rules, and the user's
// known folders as the backend knows them.

#include "shell/commands_path.h"

#include <vector>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/commands.h"
#include "shell/platform/paths.h"

namespace shell {

namespace path_text {
namespace {

bool is_separator(char c, Style style) {
  return c == '/' || (style == Style::windows && c == '\\');
}

char preferred_separator(Style style) {
  return style == Style::windows ? '\\' : '/';
}

// Where the ":" of a Windows drive ("C:", but any one character counts) is,
// or 0. One character is one UTF-16 unit: a character outside the Basic
// Multilingual Plane is two, so it starts no drive.
std::size_t drive_colon(std::string_view p, Style style) {
  if (style != Style::windows || p.empty()) return 0;
  const auto lead = static_cast<unsigned char>(p[0]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 0;
  return length && p.size() > length && p[length] == ':' ? length : 0;
}

struct Component {
  enum Kind { root_name, root_directory, name } kind;
  std::size_t at;
  std::string_view text;
};

// The components in order; a path that ends in a separator after a file
// name ends in an empty name. Separators in a row count as one.
std::vector<Component> components_of(std::string_view p, Style style) {
  std::vector<Component> out;
  const auto sep = [style](char c) { return is_separator(c, style); };
  std::size_t i = 0;
  if (!p.empty() && sep(p[0])) {
    // "\\server" (both the same separator, then a name) is a root name on
    // Windows; any other run of separators is one root directory.
    if (style == Style::windows && p.size() > 2 && p[1] == p[0] && !sep(p[2])) {
      i = 3;
      while (i < p.size() && !sep(p[i])) ++i;
      out.push_back({Component::root_name, 0, p.substr(0, i)});
      if (i < p.size()) out.push_back({Component::root_directory, i, p.substr(i, 1)});
    } else {
      out.push_back({Component::root_directory, 0, p.substr(0, 1)});
    }
  } else if (const std::size_t colon = drive_colon(p, style)) {
    out.push_back({Component::root_name, 0, p.substr(0, colon + 1)});
    i = colon + 1;
    if (i < p.size() && sep(p[i])) out.push_back({Component::root_directory, i, p.substr(i, 1)});
  }
  bool after_name = false;
  while (i < p.size()) {
    while (i < p.size() && sep(p[i])) ++i;
    if (i == p.size()) {
      if (after_name) out.push_back({Component::name, p.size(), p.substr(p.size())});
      break;
    }
    std::size_t end = i;
    while (end < p.size() && !sep(p[end])) ++end;
    out.push_back({Component::name, i, p.substr(i, end - i)});
    after_name = true;
    i = end;
  }
  // A path of separators alone is one root directory that keeps them all.
  if (out.size() == 1 && out[0].kind == Component::root_directory) out[0].text = p;
  return out;
}

// Whether the path has file names (the last of them perhaps empty) after its
// root; names come after the root, so the last component tells.
bool has_name(const std::vector<Component>& c) {
  return !c.empty() && c.back().kind == Component::name;
}

std::string_view root_name_of(const std::vector<Component>& c) {
  return !c.empty() && c.front().kind == Component::root_name ? c.front().text : std::string_view{};
}

bool has_root_directory(const std::vector<Component>& c) {
  return (!c.empty() && c[0].kind == Component::root_directory) ||
         (c.size() > 1 && c[1].kind == Component::root_directory);
}

bool is_absolute(const std::vector<Component>& c, Style style) {
  if (style == Style::windows) return !root_name_of(c).empty() && has_root_directory(c);
  return has_root_directory(c);
}

// One path with more joined to it piece by piece, each piece read once: a
// long list or a long path costs no more than its length.
class Joined {
 public:
  explicit Joined(Style style) : style_(style) {}

  void add(std::string_view more) {
    const auto m = components_of(more, style_);
    const std::string_view more_root = root_name_of(m);
    if (is_absolute(m, style_) || text_.empty() ||
        (!more_root.empty() && more_root != std::string_view(text_).substr(0, root_name_size_))) {
      text_ = more;
      root_name_size_ = more_root.size();
      return;
    }
    if (style_ == Style::windows && has_root_directory(m)) {
      // "\x" keeps only the base's drive or server.
      text_.resize(root_name_size_);
    } else if (has_file_name()) {
      text_ += preferred_separator(style_);
    }
    text_ += more.substr(more_root.size());
  }

  std::string take() && { return std::move(text_); }

 private:
  bool has_file_name() const {
    return !text_.empty() && !is_separator(text_.back(), style_) && root_name_size_ < text_.size();
  }

  Style style_;
  std::string text_;
  std::size_t root_name_size_ = 0;
};

}  // namespace

Style native_style() {
  return platform::path_separators().find('\\') != std::string_view::npos ? Style::windows
                                                                          : Style::posix;
}

std::string_view file_name(std::string_view path, Style style) {
  const auto c = components_of(path, style);
  return has_name(c) ? c.back().text : std::string_view{};
}

std::optional<std::string_view> parent(std::string_view path, Style style) {
  const auto c = components_of(path, style);
  if (!has_name(c)) return path.empty() ? std::nullopt : std::optional(path);
  if (c.size() < 2) return std::nullopt;
  const auto& before = c[c.size() - 2];
  return path.substr(0, before.at + before.text.size());
}

std::string_view extension(std::string_view path, Style style) {
  const std::string_view name = file_name(path, style);
  // Neither "." nor ".." has one, nor a name whose only dot is its first character.
  if (name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

bool is_absolute(std::string_view path, Style style) {
  return is_absolute(components_of(path, style), style);
}

std::string join(std::string_view base, std::string_view more, Style style) {
  Joined out(style);
  out.add(base);
  out.add(more);
  return std::move(out).take();
}

std::string join(const std::vector<std::string>& parts, Style style) {
  Joined out(style);
  for (const auto& part : parts) out.add(part);
  return std::move(out).take();
}

std::string normal(std::string_view path, Style style) {
  if (path.empty()) return {};
  // The result so far and its components, kept up to date as it grows and
  // shrinks rather than read again at each step.
  struct Part {
    Component::Kind kind;
    std::size_t at, size;
  };
  std::string out;
  std::vector<Part> parts;
  const auto text = [&out](const Part& p) { return std::string_view(out).substr(p.at, p.size); };
  const auto read_again = [&] {
    parts.clear();
    for (const auto& c : components_of(out, style)) parts.push_back({c.kind, c.at, c.text.size()});
  };
  const auto ends_in_name = [&] { return !parts.empty() && parts.back().kind == Component::name; };
  const auto last_name = [&] { return ends_in_name() ? text(parts.back()) : std::string_view{}; };
  const auto append = [&](std::string_view name) {
    if (!last_name().empty()) {
      out += preferred_separator(style);
    } else if (out.empty()) {
      out = name;  // which may read as a drive now
      read_again();
      return;
    } else if (name.empty()) {
      return;
    } else if (ends_in_name()) {
      parts.pop_back();  // the empty name after a separator
    }
    parts.push_back({Component::name, out.size(), name.size()});
    out += name;
  };
  // Keeps what comes before `at`: a root, or names and a separator.
  const auto cut = [&](std::size_t at) {
    out.resize(at);
    while (!parts.empty() && parts.back().at >= at) parts.pop_back();
    if (ends_in_name()) parts.push_back({Component::name, at, 0});
  };
  for (const auto& part : components_of(path, style)) {
    if (part.kind != Component::name) {
      std::string root(part.text);
      if (style == Style::windows)
        for (char& ch : root)
          if (ch == '/') ch = '\\';
      out = join(out, root, style);
      read_again();
    } else if (part.text == "..") {
      const std::string_view last = last_name();
      if (!last.empty()) {
        // "a/.." leaves "", "x/a/.." leaves "x/"; "../.." stays.
        last == ".." ? append("..") : cut(parts.back().at);
      } else if (!ends_in_name()) {
        // ".." at a root directory is the root itself.
        bool at_root_directory = false;
        for (const auto& p : parts) at_root_directory |= p.kind == Component::root_directory;
        if (!at_root_directory) append("..");
      } else {
        // Ends in a separator: drop the name before it, if it is one.
        const Part& before = parts[parts.size() - 2];
        if (before.kind == Component::name && before.size != 0 && text(before) != "..")
          cut(before.at);
        else
          append("..");
      }
    } else if (part.text == ".") {
      append("");
    } else {
      append(part.text);
    }
  }
  if (parts.size() >= 2 && ends_in_name() && parts.back().size == 0 &&
      text(parts[parts.size() - 2]) == "..") {
    // A trailing "../" loses its separator.
    out.resize(parts[parts.size() - 2].at + 2);
  } else if (out.empty()) {
    out = ".";
  }
  return out;
}

Result<std::string> absolute(std::string_view path) {
  const Style style = native_style();
  if (path.empty()) return fail_with("Invalid argument");
  if (is_absolute(path, style)) return normal(path, style);
  auto full = platform::full_path(path);
  if (!full) return full;
  return normal(*full, style);
}

}  // namespace path_text

namespace {

using nlohmann::json;
using path_text::Style;

template <class F>
CommandHandler with_path(F f) {
  return [f](const CommandCall& c) -> Result<json> {
    auto p = string_arg(c, "path");
    if (!p) return fail(std::move(p).error());
    return f(c, *p, path_text::native_style());
  };
}

}  // namespace

void register_path_commands(CommandRegistry& r) {
  r.add("plugin:path|basename",
        with_path([](const CommandCall& c, const std::string& p, Style s) -> Result<json> {
          std::string name(path_text::file_name(p, s));
          if (name.empty()) return fail_with("path " + p + " has no final component");
          auto ext = optional_string_arg(c, "ext");
          if (!ext) return fail(std::move(ext).error());
          if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext))
            name.resize(name.size() - (*ext)->size());
          return json(name);
        }));
  r.add("plugin:path|dirname",
        with_path([](const CommandCall&, const std::string& p, Style s) -> Result<json> {
          auto parent = path_text::parent(p, s);
          if (!parent) return fail_with("path " + p + " has no parent");
          return json(std::string(*parent));
        }));
  r.add("plugin:path|extname",
        with_path([](const CommandCall&, const std::string& p, Style s) -> Result<json> {
          std::string_view ext = path_text::extension(p, s);
          if (ext.empty()) return fail_with("path " + p + " has no extension");
          return json(std::string(ext.substr(1)));
        }));
  r.add("plugin:path|is_absolute",
        with_path([](const CommandCall&, const std::string& p, Style s) -> Result<json> {
          return json(path_text::is_absolute(p, s));
        }));
  r.add("plugin:path|normalize",
        with_path([](const CommandCall&, const std::string& p, Style s) -> Result<json> {
          return json(path_text::normal(p, s));
        }));
  r.add("plugin:path|join", [](const CommandCall& c) -> Result<json> {
    auto parts = string_list_arg(c, "paths");
    if (!parts) return fail(std::move(parts).error());
    const Style s = path_text::native_style();
    return json(path_text::normal(path_text::join(*parts, s), s));
  });
  r.add("plugin:path|resolve", [](const CommandCall& c) -> Result<json> {
    auto parts = string_list_arg(c, "paths");
    if (!parts) return fail(std::move(parts).error());
    auto absolute = path_text::absolute(path_text::join(*parts, path_text::native_style()));
    if (!absolute) return fail_with("cannot resolve the path: " + absolute.error().message);
    return json(std::move(*absolute));
  });
  r.add("plugin:path|resolve_directory", [](const CommandCall& c) -> Result<json> {
    auto directory = string_arg(c, "directory");
    if (!directory) return fail(std::move(directory).error());
    auto rest = optional_string_arg(c, "path");
    if (!rest) return fail(std::move(rest).error());
    std::optional<std::string> base =
        *directory == "temp" ? platform::temp_folder() : c.app.backend().known_folder(*directory);
    if (!base) return fail_with("the folder " + *directory + " is not known on this platform");
    const Style s = path_text::native_style();
    std::string p = *rest ? path_text::join(*base, **rest, s) : *base;
    return json(path_text::normal(p, s));
  });
  r.add("plugin:path|resolve_external_bin", [](const CommandCall& c) -> Result<json> {
    return fail_with(not_provided_text(c.command, "it bundles no programs"));
  });
}

}  // namespace shell
