-- Words of the error reports (deu): usage-type labels and the IP-stack configuration terms.
usageTypes_deu = {}
usageTypes_deu.encoding = "utf-8"

local rows = {
    kUsageTypeMinValue = "Minimalwert",
    kUsageTypeMaxValue = "Maximalwert",
    kUsageTypeRequestedValue = "Angeforderter Wert",
    kUsageTypeBadValue = "Ungültiger Wert",
    kUsageTypeValue = "Wert",
    kUsageTypeAttributeId = "Attribut-ID",
    kUsageTypeAttributeIdentifier = "Eigenschaft",
    kUsageTypeAffectedAttribute = "Betroffenes Attribut",
    kUsageTypeConflictingAttr = "Widersprüchliche Eigenschaften",
    kUsageTypeConflictingProperty = "Widersprüchliche Eigenschaft",
    kUsageTypeUnspecifiedProperty = "Nicht angegebene Eigenschaft",
    ipstack_kUsageTypeExpectedType = "Erwarteter Typ",
    ipstack_kUsageTypeActualType = "Tatsächlicher Typ",
    ipstack_kUsageTypeExpectedMember = "Erwarteter Member-Name",
    ipstack_kUsageTypeActualStringValue = "Tatsächlicher String-Wert",
    ipstack_kUsageTypeProblemDesc = "Problembeschreibung",
    ipstack_kUsageTypeConfigContext = "Kontext",
    ipstack_kUsageTypeParserErrorDescription = "Parser-Fehler",
    ipstack_kElaborationDuplicateVlanName = "Doppelter VLAN-Name.",
    ipstack_kElaborationDuplicateMacName = "Doppelter MAC-Name.",
    ipstack_kElaborationDuplicateVlanId = "Doppelte VLAN-ID.",
    ipstack_kElaborationDuplicateIpv4Address = "Doppelte IPv4-Adresse.",
    ipstack_kElaborationDuplicateIpv6Address = "Doppelte IPv6-Adresse.",
    ipstack_kElaborationVlanRequired = "Pro MAC ist mindestens ein VLAN erforderlich.",
    ipstack_kElaborationVornIfcNameTooLong = "Der VORN-Schnittstellenname darf höchstens 8 Zeichen lang sein.",
    ipstack_kElaborationMacNameTooLong = "Der MAC-Name darf höchstens 10 Zeichen lang sein.",
    ipstack_kElaborationVlanNameTooLong = "Der VLAN-Name darf höchstens 15 Zeichen lang sein.",
    ipstack_kElaborationMacAddressAcceptableValues = "Muss einer der folgenden Werte sein: 'inherit', 'generated' oder eine gültige MAC-Adresse.",
    ipstack_kElaborationIPv4ModeAcceptableValues = "Der IPv4-Modus muss einer der folgenden sein: disabled, autoip oder static.",
    ipstack_kElaborationIPv6ModeAcceptableValues = "Der IPv6-Modus muss einer der folgenden sein: disabled oder enabled.",
    ipstack_kElaborationNotValidIPv4Address = "Keine gültige IPv4-Adresse.",
    ipstack_kElaborationNotValidIPv6AddressWithPrefix = "Muss eine gültige IPv6-Adresse mit angehängter Präfixlänge sein.",
    ipstack_kElaborationNotValidIPv6AddressWithoutPrefix = "Muss eine gültige IPv6-Adresse ohne Präfixlänge sein.",
    ipstack_kElaborationProxyServerProtocolAcceptableValues = "Muss einer der folgenden Werte sein: 'TCP' oder 'UDP'.",
    ipstack_kElaborationProxyServerDirectionAcceptableValues = "Muss einer der folgenden Werte sein: 'outbound' oder 'inbound'.",
    ipstack_kElaborationProxyServerAddressAcceptableValues = "Muss einer der folgenden Werte sein: gültige IPv4-Adresse, gültige IPv6-Adresse (ohne Präfixlänge), 'any', 'localhost' oder leerer String.",
    ipstack_kElaborationProxyServerForwardingDestinationAddressAcceptableValues = "Muss einer der folgenden Werte sein: gültige IPv4-Adresse, gültige IPv6-Adresse (ohne Präfixlänge) oder 'localhost'.",
    ipstack_kElaborationLoopbackModeAcceptableValues = "Muss einer der folgenden Werte sein: 'externalOnly', 'internalOnly' oder 'externalAndInternal'.",
    ipstack_kElaborationDeviceGone = "Das Gerät ist nicht mehr vorhanden: Es wurde während des Betriebs entfernt.",
    ipstack_kElaborationNoDaemon = "Der IP-Stack-Dienst kelvrnipstackd läuft nicht: Eine MAC-Adresse \"generated\" (wie sie die Option -i des Stack-Prozesses erzeugt) braucht von ihm eine Stack-Instanznummer. Starten Sie ihn mit 'kelvrnipstackd -d' im selben Netzwerk-Namensraum.",
    ipstack_kElaborationDaemonNotTrusted = "Unter dem Namen des IP-Stack-Dienstes kelvrnipstackd antwortet ein Programm eines anderen Benutzers, dem nicht vertraut wird (die Fehlerzeile nennt den Benutzer): Eine MAC-Adresse \"generated\" braucht vom Dienst eine Stack-Instanznummer. Beenden Sie dieses Programm und starten Sie den Dienst mit 'kelvrnipstackd -d'.",
    ipstack_kElaborationDaemonNotRunning = "Der IP-Stack-Dienst kelvrnipstackd läuft nicht, und diese Anfrage bedient er. Starten Sie ihn mit 'kelvrnipstackd -d' im selben Netzwerk-Namensraum.",
    ipstack_kElaborationDaemonRequestNotTrusted = "Unter dem Namen des IP-Stack-Dienstes kelvrnipstackd antwortet ein Programm eines anderen Benutzers, dem nicht vertraut wird (die Fehlerzeile nennt den Benutzer), und diese Anfrage bedient der Dienst. Beenden Sie dieses Programm und starten Sie den Dienst mit 'kelvrnipstackd -d'.",
    ipstack_kElaborationStackNotTrusted = "Unter dem Namen des Stacks antwortet ein Prozess eines anderen Benutzers, dem nicht vertraut wird (die Fehlerzeile nennt den Benutzer): Nur ein Stack-Prozess von root oder vom eigenen Benutzer dieses Programms wird verwendet.",
    ipstack_kElaborationStackProcessEnded = "Der Stack-Prozess endete, bevor er bereit war.",
    ipstack_kElaborationStackProcessNotLoaded = "Der Stack-Prozess endete, bevor er bereit war: Er konnte nicht geladen werden, meist weil eine benötigte Bibliothek fehlt (die Fehlerzeile, sofern vorhanden, ist die Meldung des Laders).",
    ipstack_kUsageTypeExitStatus = "Exit-Status",
    ipstack_kUsageTypeEndSignal = "Beendet durch Signal",
    ipstack_kUsageTypeErrorLine = "Fehlerzeile",
}

function usageTypes_deu.getString(key)
    return rows[key]
end

return usageTypes_deu
