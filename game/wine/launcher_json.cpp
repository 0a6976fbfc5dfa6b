#include "game/wine/launcher_json.h"

#include <nlohmann/json.hpp>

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

} // namespace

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
