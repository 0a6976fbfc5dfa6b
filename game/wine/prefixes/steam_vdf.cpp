/*
 * Cuts KeyValues text into words and braces and answers two questions from that stream in one
 * pass, without building a tree. Both readers take a key and then look at the next token: a word
 * is its value, an opening brace starts a block of that name. Nesting is followed with a stack of
 * keys in one and a depth count in the other. Surplus closing braces are ignored, and the end of
 * the text ends the walk wherever it comes.
 */
#include "game/wine/prefixes/steam_vdf.h"

#include "core/text/letter_case.h"

#include <algorithm>
#include <utility>

namespace quorvane::launcher_files {

// Read by hand: Debian has no library for Valve's KeyValues text.

namespace {

// Only Text carries a string. A brace inside quotes is part of a Text, so it cannot change the
// nesting.
enum class Kind { Text, Open, Close, End };

// The tokens of a KeyValues text: quoted or bare words, braces; "//" comments and platform
// conditions ("[$WIN32]") are skipped.
class VdfTokens {
public:
    explicit VdfTokens(std::string_view vdf)
        : vdf_(vdf)
    {
    }

    std::pair<Kind, std::string> next()
    {
        for (;;) {
            // The cast keeps bytes of UTF-8 letters, negative where char is signed, from passing
            // as blanks.
            while (pos_ < vdf_.size() && static_cast<unsigned char>(vdf_[pos_]) <= ' ')
                ++pos_;
            if (pos_ >= vdf_.size())
                return {Kind::End, {}};
            if (vdf_.substr(pos_, 2) == "//") {
                const std::size_t newline = vdf_.find('\n', pos_);
                pos_ = newline == std::string_view::npos ? vdf_.size() : newline + 1;
                continue;
            }
            const char c = vdf_[pos_];
            if (c == '{' || c == '}') {
                ++pos_;
                return {c == '{' ? Kind::Open : Kind::Close, {}};
            }
            if (c == '"')
                return {Kind::Text, quoted()};
            // The character here is no blank, brace or quote, so bare() takes at least one and the
            // loop moves on.
            std::string token = bare();
            // Only bare words are dropped for a leading bracket; a quoted one has already been
            // returned.
            if (!token.starts_with('['))
                return {Kind::Text, std::move(token)};
        }
    }

private:
    std::string quoted()
    {
        std::string token;
        for (++pos_; pos_ < vdf_.size() && vdf_[pos_] != '"'; ++pos_) {
            // A backslash takes the next character with it, so \" does not end the string and
            // C:\\Games reads as C:\Games. A backslash at the very end of the text stands for
            // itself.
            if (vdf_[pos_] == '\\' && pos_ + 1 < vdf_.size()) {
                const char e = vdf_[++pos_];
                token += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                token += vdf_[pos_];
            }
        }
        // Steps over the closing quote. If there was none, pos_ ends one past the size, which
        // next() must test before its substr, as that would throw.
        ++pos_;
        return token;
    }

    std::string bare()
    {
        std::string token;
        while (pos_ < vdf_.size() && static_cast<unsigned char>(vdf_[pos_]) > ' ' && vdf_[pos_] != '{'
               && vdf_[pos_] != '}' && vdf_[pos_] != '"')
            token += vdf_[pos_++];
        return token;
    }

    // A view, not a copy: the text must outlive the tokens.
    std::string_view vdf_;
    std::size_t pos_ = 0;
};

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::vector<std::string> steamLibraryFolders(std::string_view vdf)
{
    VdfTokens tokens(vdf);
    std::vector<std::string> folders;
    std::vector<std::string> keys; // of the blocks we are in
    for (;;) {
        auto [kind, key] = tokens.next();
        if (kind == Kind::End)
            break;
        if (kind == Kind::Close) {
            if (!keys.empty())
                keys.pop_back();
            continue;
        }
        if (kind == Kind::Open) {
            // A block without a key still gets an entry, so that its closing brace does not take
            // away its parent's.
            keys.emplace_back();
            continue;
        }
        auto [valueKind, value] = tokens.next();
        if (valueKind == Kind::Open) {
            keys.push_back(key);
        } else if (valueKind == Kind::Text) {
            // The older form is "LibraryFolders" { "1" "/mnt/games" }. Numbers deeper down do not
            // count, and a number that opens a block never gets here.
            const bool olderEntry =
                keys.size() == 1 && equalsIgnoringAsciiCase(keys[0], "libraryfolders") && allDigits(key);
            if (equalsIgnoringAsciiCase(key, "path") || olderEntry)
                folders.push_back(value);
        } else if (valueKind == Kind::Close && !keys.empty()) {
            // The key had no value and is dropped; the brace still ends its block.
            keys.pop_back();
        } else if (valueKind == Kind::End) {
            break;
        }
    }
    return folders;
}

bool steamToolIsProton(std::string_view vdf)
{
    VdfTokens tokens(vdf);
    std::size_t depth = 0;
    bool inManifest = false; // the block at depth 1 is "manifest"
    for (;;) {
        auto [kind, key] = tokens.next();
        if (kind == Kind::End)
            return false;
        if (kind == Kind::Close) {
            depth -= depth > 0 ? 1 : 0;
            continue;
        }
        if (kind == Kind::Open) {
            // A nameless block at the top must not inherit the answer of the block before it.
            if (depth++ == 0)
                inManifest = false;
            continue;
        }
        auto [valueKind, value] = tokens.next();
        if (valueKind == Kind::Open) {
            // Set at the top level only, so entries after a nested block still count as the
            // manifest's.
            if (depth == 0)
                inManifest = key == "manifest";
            ++depth;
        } else if (valueKind == Kind::Text) {
            // "commandline" "/proton run" directly in the manifest is enough. Unlike the library
            // list, case matters here.
            if (depth == 1 && inManifest && (key == "commandline" || key == "compatmanager_layer_name")
                && value.find("proton") != std::string::npos)
                return true;
        } else if (valueKind == Kind::Close) {
            depth -= depth > 0 ? 1 : 0;
        } else {
            return false;
        }
    }
}

} // namespace quorvane::launcher_files
