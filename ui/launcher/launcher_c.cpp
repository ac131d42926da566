// C-linkage forms of the launcher's playlist test, playlist parsing, launch choice and the
// resolution of playlist entries inside allowed folders.
#include <cstring>

#include "ui/launcher/launcher.h"

namespace {

// Copies a text with its terminator when it fits; false (out untouched) when it does not.
bool copyOut(const std::string &text, char *out, int out_size)
{
    // The text must be shorter than out_size because the terminator needs a byte: five characters
    // need six. A size of zero or less is ruled out before the cast, which would turn a negative
    // one into a huge number.
    if (!out || out_size <= 0 || text.size() >= size_t(out_size))
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

// Appends to a list that may already hold components, so .. can climb out of what an earlier call
// added. Climbing above the start gives false, with the list possibly changed. drop_last removes a
// file name and leaves its folder.
bool split_path_components(const std::string &text, bool drop_last, std::vector<std::string> &list)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t slash = text.find('/', start);
        pieces.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (drop_last)
        pieces.pop_back();
    for (const std::string &piece : pieces) {
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..") {
            if (list.empty())
                return false;
            list.pop_back();
            continue;
        }
        list.push_back(piece);
    }
    return true;
}

// Works on the text alone, without looking at the disk. Base /d/sets/a.m3u leaves d and sets, the
// entry ../x.xdf turns them into d and x.xdf, and the result /d/x.xdf is accepted for the root /d.
// The first matching root wins, and resolved is written only on a match.
int resolve_in_roots(const std::vector<std::string> &roots, const std::string &base, const std::string &entry_in,
                     std::string &resolved)
{
    std::string entry = entry_in;
    for (char &c : entry) {
        if (c == '\\')
            c = '/';
    }
    if (entry.empty() || entry[0] == '/' || entry.find(':') != std::string::npos)
        return -1;
    if (base.empty())
        return -1;
    std::string root_part, rest;
    if (base[0] == '/') {
        root_part = "/";
        rest = base.substr(1);
    } else {
        size_t colon = base.find(':');
        if (colon == std::string::npos)
            return -1;
        root_part = base.substr(0, colon + 1);
        rest = base.substr(colon + 1);
    }
    std::vector<std::string> components;
    if (!split_path_components(rest, true, components) || !split_path_components(entry, false, components))
        return -1;
    if (components.empty())
        return -1;
    std::string joined = root_part;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            joined += '/';
        joined += components[i];
    }
    for (size_t i = 0; i < roots.size(); ++i) {
        const std::string &root = roots[i];
        if (root.empty())
            continue;
        std::string prefix = root;
        // The closing slash keeps the root /data from matching /data2/x.xdf. The comparison must
        // come after .. is folded, or /d/../x.xdf would count as lying under /d.
        if (prefix.back() != ':' && prefix.back() != '/')
            prefix += '/';
        if (joined.size() > prefix.size() && joined.compare(0, prefix.size(), prefix) == 0) {
            resolved = joined;
            return int(i);
        }
    }
    return -1;
}

std::vector<std::string> strings_from_c_array(const char **items, int count)
{
    std::vector<std::string> list;
    // A null item becomes an empty string instead of being skipped, so an index found in the list
    // still fits the caller's array.
    for (int i = 0; items && i < count; ++i)
        list.push_back(items[i] ? items[i] : "");
    return list;
}

extern "C" {

int launcher_is_playlist(const char *path) { return path && path_extension_lower(path) == "m3u" ? 1 : 0; }

// Returns the number of entries and writes them separated by line breaks, which no entry can
// contain. a.xdf and b.xdf need 12 bytes with the terminator; a smaller buffer gives -1 and stays
// untouched.
int launcher_parse_playlist(const char *text, char *out, int out_size)
{
    std::vector<std::string> lines = parse_playlist_text(text ? text : "");
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += lines[i];
    }
    return copyOut(joined, out, out_size) ? int(lines.size()) : -1;
}

int launcher_pick(const char **paths, int count, launch_choices *out)
{
    launch_choices choices;
    if (!pick_launch_choices(strings_from_c_array(paths, count < 0 ? 0 : count), choices))
        return -1;
    if (out)
        *out = choices;
    return 0;
}

int launcher_resolve_entry(const char **roots, int root_count, const char *base, const char *entry, char *out,
                           int out_size)
{
    std::string resolved;
    int index = resolve_in_roots(strings_from_c_array(roots, root_count < 0 ? 0 : root_count), base ? base : "",
                                 entry ? entry : "", resolved);
    if (index < 0 || !copyOut(resolved, out, out_size))
        return -1;
    return index;
}

} // extern "C"
