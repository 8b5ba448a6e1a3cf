-- Words of the error reports (fra): usage-type labels and the IP-stack configuration terms.
usageTypes_fra = {}
usageTypes_fra.encoding = "utf-8"

local rows = {
    kUsageTypeMinValue = "Valeur minimale",
    kUsageTypeMaxValue = "Valeur maximale",
    kUsageTypeRequestedValue = "Valeur demandée",
    kUsageTypeBadValue = "Valeur incorrecte",
    kUsageTypeValue = "Valeur",
    kUsageTypeAttributeId = "ID d'attribut",
    kUsageTypeAttributeIdentifier = "Propriété",
    kUsageTypeAffectedAttribute = "Attribut concerné",
    kUsageTypeConflictingAttr = "Propriétés en conflit",
    kUsageTypeConflictingProperty = "Propriété en conflit",
    kUsageTypeUnspecifiedProperty = "Propriété non spécifiée",
    ipstack_kUsageTypeExpectedType = "Type attendu",
    ipstack_kUsageTypeActualType = "Type réel",
    ipstack_kUsageTypeExpectedMember = "Nom de membre attendu",
    ipstack_kUsageTypeActualStringValue = "Valeur de chaîne réelle",
    ipstack_kUsageTypeProblemDesc = "Description du problème",
    ipstack_kUsageTypeConfigContext = "Contexte",
    ipstack_kUsageTypeParserErrorDescription = "Erreur d'analyse",
    ipstack_kElaborationDuplicateVlanName = "Nom de VLAN en double.",
    ipstack_kElaborationDuplicateMacName = "Nom de MAC en double.",
    ipstack_kElaborationDuplicateVlanId = "ID de VLAN en double.",
    ipstack_kElaborationDuplicateIpv4Address = "Adresse IPv4 en double.",
    ipstack_kElaborationDuplicateIpv6Address = "Adresse IPv6 en double.",
    ipstack_kElaborationVlanRequired = "Au moins un VLAN est requis par MAC.",
    ipstack_kElaborationVornIfcNameTooLong = "Le nom d'interface VORN doit comporter 8 caractères au maximum.",
    ipstack_kElaborationMacNameTooLong = "Le nom de MAC doit comporter 10 caractères au maximum.",
    ipstack_kElaborationVlanNameTooLong = "Le nom de VLAN doit comporter 15 caractères au maximum.",
    ipstack_kElaborationMacAddressAcceptableValues = "Doit être l'une des valeurs suivantes : 'inherit', 'generated' ou une adresse MAC valide.",
    ipstack_kElaborationIPv4ModeAcceptableValues = "Le mode IPv4 doit être l'un des suivants : disabled, autoip ou static.",
    ipstack_kElaborationIPv6ModeAcceptableValues = "Le mode IPv6 doit être l'un des suivants : disabled ou enabled.",
    ipstack_kElaborationNotValidIPv4Address = "Adresse IPv4 non valide.",
    ipstack_kElaborationNotValidIPv6AddressWithPrefix = "Doit être une adresse IPv6 valide suivie de la longueur de préfixe.",
    ipstack_kElaborationNotValidIPv6AddressWithoutPrefix = "Doit être une adresse IPv6 valide sans longueur de préfixe.",
    ipstack_kElaborationProxyServerProtocolAcceptableValues = "Doit être l'une des valeurs suivantes : 'TCP' ou 'UDP'.",
    ipstack_kElaborationProxyServerDirectionAcceptableValues = "Doit être l'une des valeurs suivantes : 'outbound' ou 'inbound'.",
    ipstack_kElaborationProxyServerAddressAcceptableValues = "Doit être l'une des valeurs suivantes : adresse IPv4 valide, adresse IPv6 valide (sans longueur de préfixe), 'any', 'localhost' ou chaîne vide.",
    ipstack_kElaborationProxyServerForwardingDestinationAddressAcceptableValues = "Doit être l'une des valeurs suivantes : adresse IPv4 valide, adresse IPv6 valide (sans longueur de préfixe) ou 'localhost'.",
    ipstack_kElaborationLoopbackModeAcceptableValues = "Doit être l'une des valeurs suivantes : 'externalOnly', 'internalOnly' ou 'externalAndInternal'.",
    ipstack_kElaborationDeviceGone = "Le périphérique a disparu : il a été retiré en cours d'utilisation.",
    ipstack_kElaborationNoDaemon = "Le service de pile IP kelvrnipstackd ne tourne pas : une adresse MAC \"generated\" (comme celle que crée l'option -i du processus de pile) lui demande un identifiant d'instance de pile. Démarrez-le avec 'kelvrnipstackd -d' dans le même espace de noms réseau.",
    ipstack_kElaborationDaemonNotTrusted = "Le nom du service de pile IP kelvrnipstackd est servi par un programme d'un autre utilisateur, qui n'est pas de confiance (la ligne d'erreur nomme l'utilisateur) : une adresse MAC \"generated\" demande au service un identifiant d'instance de pile. Arrêtez ce programme, puis démarrez le service avec 'kelvrnipstackd -d'.",
    ipstack_kElaborationDaemonNotRunning = "Le service de pile IP kelvrnipstackd ne tourne pas, et c'est lui qui sert cette requête. Démarrez-le avec 'kelvrnipstackd -d' dans le même espace de noms réseau.",
    ipstack_kElaborationDaemonRequestNotTrusted = "Le nom du service de pile IP kelvrnipstackd est servi par un programme d'un autre utilisateur, qui n'est pas de confiance (la ligne d'erreur nomme l'utilisateur), et c'est le service qui sert cette requête. Arrêtez ce programme, puis démarrez le service avec 'kelvrnipstackd -d'.",
    ipstack_kElaborationStackNotTrusted = "Le nom de la pile est servi par un processus d'un autre utilisateur, qui n'est pas de confiance (la ligne d'erreur nomme l'utilisateur) : seul un processus de pile de root ou de l'utilisateur de ce programme est utilisé.",
    ipstack_kElaborationStackProcessEnded = "Le processus de pile s'est terminé avant d'être prêt.",
    ipstack_kElaborationStackProcessNotLoaded = "Le processus de pile s'est terminé avant d'être prêt : il n'a pas pu être chargé, en général parce qu'une bibliothèque dont il a besoin est introuvable (la ligne d'erreur, s'il y en a une, est le message du chargeur).",
    ipstack_kUsageTypeExitStatus = "Code de sortie",
    ipstack_kUsageTypeEndSignal = "Terminé par le signal",
    ipstack_kUsageTypeErrorLine = "Ligne d'erreur",
}

function usageTypes_fra.getString(key)
    return rows[key]
end

return usageTypes_fra
