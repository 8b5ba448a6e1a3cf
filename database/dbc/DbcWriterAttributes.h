#pragma once
// The attribute definitions the DBC writer builds for a cluster and writes
// as BA_DEF_, BA_DEF_DEF_ and BA_ lines.
#include <cstdint>
#include <string>
#include <vector>

#include "database/dbc/DbcFileWriter.h"

namespace keldbcex {

class ToAttBase {
public:
    enum Kind : int32_t { kString = 0, kInteger = 1, kReal = 2, kEnumeration = 4 };

    ToAttBase(Kind kind, std::string prefix) : kind(kind), prefix(std::move(prefix)) {}
    virtual ~ToAttBase() = default;

    virtual void writeDefinition(FileWriter& w, const std::string& name) const = 0;
    virtual void writeDefault(FileWriter& w, const std::string& name) const;
    virtual void writeSignedValue(FileWriter& w, const std::string& name, int32_t value, const std::string& objectId,
                                  const std::string& objectName) const;
    virtual void writeUnsignedValue(FileWriter& w, const std::string& name, uint32_t value,
                                    const std::string& objectId, const std::string& objectName) const;
    virtual void writeRealValue(FileWriter& w, const std::string& name, const std::string& objectId,
                                const std::string& objectName, double value) const;
    virtual void writeTextValue(FileWriter& w, const std::string& name, const std::string& text,
                                const std::string& objectId, const std::string& objectName) const;
    virtual void setDefaultNumber(int32_t value);
    virtual void setDefaultReal(double value);
    virtual void setDefaultText(const std::string& text);

    Kind kind;
    bool enabled = true;
    // Off: no BA_DEF_DEF_ line, so an object without a value has no
    // attribute when read again, and every value is written.
    bool writesDefault = true;
    std::string prefix;  // "" network, "BO_", "SG_", "BU_"
    std::string defaultText;
    std::string minimumText;
    std::string maximumText;

protected:
    // "BA_ ..." unless the value text equals the default text (when one is written).
    void writeValue(FileWriter& w, const std::string& name, const std::string& valueText, bool quoted,
                    const std::string& objectId, const std::string& objectName) const;
    // "BA_DEF_ " and the object prefix.
    void writeDefinitionStart(FileWriter& w, const std::string& name) const;
};

class ToAttString : public ToAttBase {
public:
    ToAttString(std::string prefix, std::string defaultValue);
    void writeDefinition(FileWriter& w, const std::string& name) const override;
};

class ToAttInt : public ToAttBase {
public:
    ToAttInt(std::string prefix, int32_t minimum, int32_t maximum, int32_t defaultValue);
    void writeDefinition(FileWriter& w, const std::string& name) const override;
};

class ToAttFloat : public ToAttBase {
public:
    ToAttFloat(std::string prefix, double minimum, double maximum, double defaultValue);
    void writeDefinition(FileWriter& w, const std::string& name) const override;
};

class ToAttEnum : public ToAttBase {
public:
    ToAttEnum(std::string prefix, const std::vector<std::string>& values, std::string defaultValue);
    void writeDefinition(FileWriter& w, const std::string& name) const override;
    void writeSignedValue(FileWriter& w, const std::string& name, int32_t value, const std::string& objectId,
                          const std::string& objectName) const override;

private:
    const std::vector<std::string>& values_;
};

// The value lists of the writer's enumerations.
const std::vector<std::string>& vFrameFormatValues();
const std::vector<std::string>& canFdBrsValues();
const std::vector<std::string>& sendTypeValues();

// The 19 attribute names in the order of the definition and default sections.
const std::vector<std::string>& attributeSectionOrder();

}  // namespace keldbcex
