#include "game/wine/prefixes/launcher_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace quorvane::launcher_files {

namespace {

// Takes the string values of the members named `key` as the parser meets them, so no tree is
// built: a file of many or deeply nested values costs no more than its length.
class StringsNamed : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit StringsNamed(std::string_view key)
        : key_(key)
    {
    }

    std::vector<std::string> found;

    bool string(string_t& value) override
    {
        if (named_)
            found.push_back(std::move(value));
        return other();
    }
    bool key(string_t& name) override
    {
        named_ = name == key_;
        return true;
    }
    bool null() override { return other(); }
    bool boolean(bool) override { return other(); }
    bool number_integer(number_integer_t) override { return other(); }
    bool number_unsigned(number_unsigned_t) override { return other(); }
    bool number_float(number_float_t, const string_t&) override { return other(); }
    bool binary(binary_t&) override { return other(); }
    bool start_object(std::size_t) override { return other(); }
    bool end_object() override { return other(); }
    bool start_array(std::size_t) override { return other(); }
    bool end_array() override { return other(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Anything but a name: the value after the last name has been met.
    bool other()
    {
        named_ = false;
        return true;
    }

    std::string_view key_;
    bool named_ = false; // the member just named is one of ours
};

// Takes the string values at the wanted member paths as the parser meets them; only the outer
// levels that a wanted path can reach are kept, so deep nesting costs no memory.
class StringsAt : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit StringsAt(const std::vector<std::vector<std::string>>& paths)
        : found(paths.size())
        , paths_(paths)
    {
        for (const std::vector<std::string>& path : paths)
            deepest_ = std::max(deepest_, path.size());
    }

    std::vector<std::optional<std::string>> found;

    bool string(string_t& value) override
    {
        if (depth_ == 0 || depth_ > deepest_ || levels_.back().inArray)
            return true;
        for (std::size_t at = 0; at < paths_.size(); ++at)
            if (isHere(paths_[at]))
                found[at] = value;
        return true;
    }
    bool key(string_t& name) override
    {
        if (depth_ <= deepest_)
            levels_.back().name = name;
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(false); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(true); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Level {
        bool inArray = false;
        std::string name; // of the member being read
    };

    bool enter(bool array)
    {
        if (++depth_ <= deepest_)
            levels_.push_back({array, {}});
        return true;
    }
    bool leave()
    {
        if (depth_-- <= deepest_)
            levels_.pop_back();
        return true;
    }
    bool isHere(const std::vector<std::string>& path) const
    {
        if (path.size() != depth_)
            return false;
        for (std::size_t at = 0; at < path.size(); ++at)
            if (levels_[at].inArray || levels_[at].name != path[at])
                return false;
        return true;
    }

    const std::vector<std::vector<std::string>>& paths_;
    std::size_t deepest_ = 0;
    std::size_t depth_ = 0;
    std::vector<Level> levels_; // the outer levels, up to deepest_
};

} // namespace

std::vector<std::optional<std::string>> jsonStringsAt(std::string_view json,
                                                      const std::vector<std::vector<std::string>>& paths)
{
    StringsAt strings(paths);
    try {
        if (!nlohmann::json::sax_parse(json.begin(), json.end(), &strings))
            return std::vector<std::optional<std::string>>(paths.size());
    } catch (const std::exception&) {
        return std::vector<std::optional<std::string>>(paths.size());
    }
    return std::move(strings.found);
}

std::vector<std::string> jsonStringsNamed(std::string_view json, std::string_view key)
{
    StringsNamed strings(key);
    try {
        if (!nlohmann::json::sax_parse(json.begin(), json.end(), &strings))
            return {};
    } catch (const std::exception&) {
        return {};
    }
    return std::move(strings.found);
}

} // namespace quorvane::launcher_files
