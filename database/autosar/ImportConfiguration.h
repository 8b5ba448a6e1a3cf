#pragma once
// The policies of one AUTOSAR import, read from "kelvornar-importConfig.xml"
// (Configuration/ImportPolicies), and the decimal separators of the
// process's numeric locale that the number readers need.
#include <cstdint>
#include <memory>

namespace kelvorndb::xmlparse {
class cXmlDocument;
}

namespace kelvornar {

class iImportConfiguration {
public:
    iImportConfiguration() = default;
    virtual ~iImportConfiguration() = default;
    iImportConfiguration(const iImportConfiguration&) = delete;
    iImportConfiguration& operator=(const iImportConfiguration&) = delete;

    virtual bool importUnmappedSignals() const = 0;
    // 1: the named file only; 0: every ARXML file of its folder.
    virtual uint32_t getFileSetPolicy() const = 0;
    // The locale's decimal separator and the other one of '.' and ','.
    virtual char getDecimalSeparator() const = 0;
    virtual char getForeignSeparator() const = 0;
};

class ImportConfiguration final : public iImportConfiguration {
public:
    // Defaults, then the separators, then the document (which may be absent).
    explicit ImportConfiguration(const std::shared_ptr<kelvorndb::xmlparse::cXmlDocument>& document);

    bool importUnmappedSignals() const override { return importUnmappedSignals_; }
    uint32_t getFileSetPolicy() const override { return fileSetPolicy_; }
    char getDecimalSeparator() const override { return decimalSeparator_; }
    char getForeignSeparator() const override { return foreignSeparator_; }

private:
    // "UseAllARXMLFromFolder" gives policy 0; ImportUnmappedSignals
    // Enabled="true" switches unmapped signals on. Exact texts only.
    void read(const std::shared_ptr<kelvorndb::xmlparse::cXmlDocument>& document);
    // Scans "3,14" with "%lf": a value near 3.14 means a decimal comma.
    void detectDecimalSeparator();

    bool importUnmappedSignals_ = false;
    uint32_t fileSetPolicy_ = 1;
    char decimalSeparator_ = '.';
    char foreignSeparator_ = ',';
};

}  // namespace kelvornar
