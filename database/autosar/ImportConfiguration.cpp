/*
 * Fills the import policies from an XML document and probes the numeric locale; without a document
 * the policy defaults stay.
 */
#include "database/autosar/ImportConfiguration.h"

#include <cstdio>
#include <cstring>

#include "database/xmldom/cXmlDocument.h"

namespace kelvornar {

ImportConfiguration::ImportConfiguration(const std::shared_ptr<kelvorndb::xmlparse::cXmlDocument>& document) {
    detectDecimalSeparator();
    read(document);
}

void ImportConfiguration::detectDecimalSeparator() {
    double value = 0.0;
    // With a decimal point the scan stops at the comma and yields 3.0, outside the range.
    const bool comma = std::sscanf("3,14", "%lf", &value) == 1 && value > 3.13 && value < 3.15;
    decimalSeparator_ = comma ? ',' : '.';
    foreignSeparator_ = comma ? '.' : ',';
}

void ImportConfiguration::read(const std::shared_ptr<kelvorndb::xmlparse::cXmlDocument>& document) {
    if (!document) return;
    const auto* policies = document->GetChild("Configuration")->GetChild("ImportPolicies");
    if (std::strcmp(policies->GetChildText("FileSetPolicy"), "UseAllARXMLFromFolder") == 0) fileSetPolicy_ = 0;
    // A switch result of 0 turns the import on; other results leave it off.
    importUnmappedSignals_ = policies->GetChild("SignalImportPolicy")->GetEnabledSwitch("ImportUnmappedSignals") == 0;
}

}  // namespace kelvornar
