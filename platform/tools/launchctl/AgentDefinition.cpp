/*
 * Turns a launch agent's property list into a checked AgentDefinition, or into one error text.
 * Reading runs straight down: the file is parsed, the root must be a dict, then the required Label
 * and ProgramArguments are checked, and after them the optional keys. The first problem ends the
 * reading, with a message that names the key at fault. Values gather in a local definition that
 * reaches the result only at the end, so a caller never gets a half-filled one.
 */
#include "AgentDefinition.h"

#include "plist/PlistReader.h"

namespace
{

std::string describe(const std::string &path, const std::string &reason)
{
    return path + ": " + reason;
}

} // namespace

// Without a slash or a leading dot, a label can serve as a single file name and can't be "." or
// "..": "com.example.agent" passes, ".agent" does not. The limit of 200 counts bytes, not
// characters.
bool isValidLabel(const std::string &label)
{
    if (label.empty() || label.size() > 200 || label.front() == '.')
        return false;
    // As unsigned char, the bytes of non-ASCII UTF-8 text are 0x80 and above and pass; as a signed
    // char they would be negative and fall under 0x20.
    for (unsigned char c : label) {
        if (c == '/' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

AgentReadResult readAgentDefinition(const std::string &plistPath)
{
    AgentReadResult result;
    const PlistReadResult read = PlistReader::readFile(plistPath);
    if (!read.ok()) {
        result.error = read.error;
        return result;
    }
    // Refers into read, as do the pointers that find returns below, so read has to live as long as
    // they are used.
    const PlistValue &root = *read.value;
    if (!root.is(PlistValue::Kind::Dict)) {
        result.error = describe(plistPath, "the property list is not a dict");
        return result;
    }
    AgentDefinition definition;
    definition.plistPath = plistPath;

    const PlistValue *label = root.find("Label");
    if (!label || !label->is(PlistValue::Kind::String) || label->text().empty()) {
        result.error = describe(plistPath, "Label is missing or not a string");
        return result;
    }
    if (!isValidLabel(label->text())) {
        result.error = describe(plistPath, "Label \"" + label->text() + "\" is not a valid label");
        return result;
    }
    definition.label = label->text();

    const PlistValue *arguments = root.find("ProgramArguments");
    if (!arguments || !arguments->is(PlistValue::Kind::Array) || arguments->items().empty()) {
        result.error = describe(plistPath, "ProgramArguments is missing, empty or not an array");
        return result;
    }
    for (const PlistValue &argument : arguments->items()) {
        if (!argument.is(PlistValue::Kind::String)) {
            result.error = describe(plistPath, "ProgramArguments holds a value that is not a string");
            return result;
        }
        // Later arguments may be empty strings and keep their place; only the first, the program,
        // must hold text.
        definition.programArguments.push_back(argument.text());
    }
    if (definition.programArguments.front().empty()) {
        result.error = describe(plistPath, "the program in ProgramArguments is empty");
        return result;
    }

    if (const PlistValue *environment = root.find("EnvironmentVariables")) {
        if (!environment->is(PlistValue::Kind::Dict)) {
            result.error = describe(plistPath, "EnvironmentVariables is not a dict");
            return result;
        }
        // Names and values sit in two parallel lists, so one index serves both.
        for (std::size_t i = 0; i < environment->keys().size(); ++i) {
            const std::string &name = environment->keys()[i];
            const PlistValue &value = environment->items()[i];
            // A process environment stores "NAME=value" and the first "=" ends the name, so a name
            // can't contain one. An empty value is accepted.
            if (name.empty() || name.find('=') != std::string::npos || !value.is(PlistValue::Kind::String)) {
                result.error =
                    describe(plistPath, "EnvironmentVariables entry \"" + name + "\" is not a name and text");
                return result;
            }
            definition.environment[name] = value.text();
        }
    }

    // Both keys follow the same rule, so each is paired with a pointer to the field it fills. A
    // missing key leaves that field as it was.
    for (const auto &[key, target] : { std::pair { "StandardOutPath", &definition.standardOutPath },
             std::pair { "StandardErrorPath", &definition.standardErrorPath } }) {
        if (const PlistValue *path = root.find(key)) {
            if (!path->is(PlistValue::Kind::String)) {
                result.error = describe(plistPath, std::string(key) + " is not a string");
                return result;
            }
            *target = path->text();
        }
    }

    if (const PlistValue *runAtLoad = root.find("RunAtLoad")) {
        if (!runAtLoad->is(PlistValue::Kind::Boolean)) {
            result.error = describe(plistPath, "RunAtLoad is not a boolean");
            return result;
        }
        definition.runAtLoad = runAtLoad->booleanValue();
    }
    if (const PlistValue *keepAlive = root.find("KeepAlive")) {
        if (!keepAlive->is(PlistValue::Kind::Boolean) && !keepAlive->is(PlistValue::Kind::Dict)) {
            result.error = describe(plistPath, "KeepAlive is neither a boolean nor a dict");
            return result;
        }
    }
    result.definition = std::move(definition);
    return result;
}
