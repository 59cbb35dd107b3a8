// The page's texts in French and English, each written once: the markup's
// elements name theirs by data-t and get them from here at start and on a
// change of language.

// The other devices of a shared name or IP, named: all of them up to 3
// ("Loge B, Loge C and Loge D"), else the first 2 and how many more ("Loge B,
// Loge C and 3 others"); '' when the page holds none of them (`p.names` as
// health.js gives them, `p.others` how many there are).
function named(p, and, other, others) {
  const names = p.names || [];
  if (names.length === 0) return '';
  if (names.length === p.others && names.length <= 3) {
    return names.length === 1 ? names[0] : names.slice(0, -1).join(', ') + and + names.at(-1);
  }
  const shown = names.slice(0, 2);
  const rest = p.others - shown.length;
  return shown.join(', ') + and + rest + ' ' + (rest === 1 ? other : others);
}

// The same in short, for a table cell: at most 2, then "+N".
function shortNames(names, others) {
  const shown = names.slice(0, 2);
  return shown.join(', ') + (others > shown.length ? ' +' + (others - shown.length) : '');
}

export const strings = {
  fr: {
    scan: 'Rechercher',
    scanning: 'Recherche en cours…',
    filter: 'Filtrer par nom, IP ou MAC',
    legacy: 'Afficher les appareils Corvalite pré-2.0',
    badgeOld: 'Pré-2.0',
    open: 'Ouvrir',
    copy: "Copier l'IP",
    copied: 'IP copiée',
    identify: 'Identifier',
    identifyName: (name) => 'Identifier ' + name,
    identifyLine: (name, what) => name + ' : ' + what,
    identifyFlashing: 'Clignote pendant 10 s',
    identifyUnconfirmed: "Envoyé, mais le contrôleur n'a pas confirmé. Sa réception UDP en temps réel est " +
      'peut-être désactivée dans ses réglages',
    identifyOffline: "Hors ligne : rien n'a été envoyé",
    identifyLive: "Il reçoit un spectacle en direct : rien n'a été envoyé",
    identifyNoAnswer: "Pas de réponse : rien n'a été envoyé",
    identifyBusy: 'Occupé : 16 contrôleurs clignotent déjà. Réessayez dans quelques secondes',
    identifyFailed: 'La demande a échoué',
    ip: 'IP',
    host: 'Hôte',
    ver: 'Version',
    leds: 'DEL',
    mac: 'MAC',
    offline: 'hors ligne',
    found: (n) => (n === 1 ? '1 appareil' : n + ' appareils'),
    last: (t) => 'Dernière recherche : ' + t,
    searchingTitle: 'Recherche des contrôleurs Corvalite…',
    noneTitle: 'Aucun contrôleur trouvé',
    tips: [
      "Vérifiez que l'ordinateur est sur le même réseau que les contrôleurs.",
      "Désactivez l'isolation Wi-Fi (AP/client isolation) ou le réseau invité.",
      'Un VPN actif peut bloquer la recherche : désactivez-le.',
      "Si Windows demande l'accès au réseau, cliquez sur « Autoriser ».",
    ],
    ifaces: (labels) => 'Interfaces : ' + (labels.length ? labels.join(', ') : 'aucune'),
    pending: 'en attente…',
    via: 'Trouvé',
    byAddress: 'par adresse',
    offer: 'Vous ne trouvez pas un contrôleur ?',
    netTitle: 'Vérification du réseau',
    netReading: 'Lecture de la dernière recherche…',
    netUnread: "La vérification du réseau n'a pas pu être lue.",
    netBefore: 'La vérification se fait à la fin de la première recherche.',
    netFine: "Rien d'anormal sur le réseau lors de la dernière recherche.",
    netSeen: 'Vu lors de la dernière recherche',
    netHas: (n) => (n === 1 ? 'La vérification du réseau a relevé 1 point à examiner.'
      : 'La vérification du réseau a relevé ' + n + ' points à examiner.'),
    netOpen: 'Voir la vérification du réseau',
    netSomeInterface: 'une interface',
    netSomeError: 'erreur inconnue',
    // Each finding as [what was seen, what to try]. p: iface (name and
    // address), error, category (in words, or ''), public, hosts, count.
    netFindings: {
      'no-network': () => [
        "Cet ordinateur n'a aucune adresse réseau utilisable.",
        'Connectez-le au réseau des contrôleurs (Wi-Fi ou câble), puis relancez la recherche.',
      ],
      'firewall-blocks': (p) => [
        'Le pare-feu Windows bloque peut-être ce programme sur ' + p.iface +
          (p.category ? ', un réseau ' + p.category : '') + '.',
        'Dans les paramètres de Windows, définissez ce réseau comme privé et, dans « Autoriser une application ' +
          'via le pare-feu Windows », cochez Corvalite Finder ; puis relancez la recherche.',
      ],
      'listener-failed': (p) => [
        "L'écoute du DNS multicast n'a pas pu s'ouvrir sur " + p.iface + ' : ' + p.error + '.',
        'Les réponses envoyées à tout le réseau sont alors perdues ; seules arrivent celles adressées à ce ' +
          'programme. Si un autre programme occupe le port 5353 (un autre outil de découverte, une deuxième ' +
          'copie), fermez-le et relancez la recherche.',
      ],
      'tunnel-route': (p) => [
        'Le trafic sort de cet ordinateur par ' + p.iface + ', un tunnel ou un VPN.',
        "Le DNS multicast ne traverse pas un tunnel : déconnectez le VPN, ou autorisez l'accès au réseau local " +
          'dans ses réglages, puis relancez la recherche.',
      ],
      'nothing-heard': (p) => [
        "Rien n'a répondu sur " + p.iface + (p.category ? ', un réseau ' + p.category : '') + '.',
        "Le multicast est peut-être bloqué par le pare-feu de ce PC ou par le point d'accès. " +
          (p.public ? 'Définissez le réseau comme privé, ou cherchez par adresse ci-dessous.'
            : 'Cherchez par adresse ci-dessous.'),
      ],
      'no-controller-answered': (p) => [
        'Sur ' + p.iface + ', ' + (p.hosts === 1 ? '1 autre appareil a été entendu'
          : p.hosts + ' autres appareils ont été entendus') + ', mais aucun contrôleur.',
        'Vérifiez que les contrôleurs sont allumés et sur ce réseau (pas un réseau invité ni un autre VLAN), ' +
          'ou cherchez par adresse ci-dessous.',
      ],
      'no-details': (p) => [
        (p.count === 1 ? "1 contrôleur trouvé n'a pas donné ses détails"
          : p.count + " contrôleurs trouvés n'ont pas donné leurs détails") + ' à la dernière demande.',
        "Leurs cartes ne montrent que ce que la recherche a trouvé. Relancez la recherche dans un moment ; si " +
          "cela dure, ouvrez la page d'un contrôleur pour vérifier qu'il répond.",
      ],
      'silent-to-search': (p) => [
        (p.count === 1 ? '1 contrôleur de ce réseau a été trouvé'
          : p.count + ' contrôleurs de ce réseau ont été trouvés') +
          ' par adresse, mais pas par la recherche automatique.',
        "Le multicast ne passe pas entre eux et cet ordinateur (les réglages multicast du point d'accès peuvent " +
          'en être la cause). Gardez leurs adresses dans la liste ci-dessous : elles sont interrogées après ' +
          'chaque recherche.',
      ],
      'other-network': (p) => [
        (p.count === 1 ? '1 contrôleur a été trouvé' : p.count + ' contrôleurs ont été trouvés') +
          ' par adresse hors des réseaux de cet ordinateur.',
        'La recherche automatique ne traverse pas les routeurs : gardez leurs adresses ou leurs blocs dans la ' +
          "liste ci-dessous pour qu'ils restent à jour.",
      ],
    },
    netCategories: { public: 'public', private: 'privé', domain: 'de domaine' },
    netKinds: { ethernet: 'Ethernet', wifi: 'Wi-Fi', virtual: 'virtuelle', tunnel: 'tunnel', other: 'autre' },
    // where: the address and prefix, and the kind.
    netInterface: (where, sent, received, hosts, named) => where + ' : ' +
      sent + (sent === 1 ? ' requête envoyée, ' : ' requêtes envoyées, ') +
      received + (received === 1 ? ' message reçu de ' : ' messages reçus de ') +
      hosts + (hosts === 1 ? ' hôte, ' : ' hôtes, ') +
      named + (named === 1 ? ' contrôleur nommé' : ' contrôleurs nommés'),
    netQueryFailed: (error) => 'Envoi des requêtes impossible : ' + error,
    netListenerFailed: (error) => 'Écoute impossible : ' + error,
    netSkipped: (name, reason) => name + ' : non utilisée (' + reason + ')',
    netSkipReasons: {
      'down': 'désactivée ou débranchée',
      'loopback': 'bouclage, cet ordinateur seulement',
      'no multicast': 'pas de multicast',
      'no IPv4': "pas d'adresse IPv4",
      'link-local only': 'seulement une adresse locale au lien, 169.254.x.x',
    },
    netRoutes: (multicast, fallback) => 'Route du DNS multicast : ' + multicast + ' ; route par défaut : ' + fallback,
    netNoRoute: 'aucune',
    // firewall: on (true), off (false) or not known (null).
    netWindowsNetwork: (name, category, firewall) => name + ' : réseau ' + (category || 'de catégorie inconnue') +
      ', pare-feu ' + (firewall === null ? 'inconnu' : firewall ? 'activé' : 'désactivé'),
    netBlockRules: (n) => 'Règles du pare-feu qui bloquent ce programme : ' + n,
    netUnicastReplies: (allowed) => 'Réponses unicast au multicast : ' + (allowed ? 'autorisées' : 'désactivées'),
    netDetails: (asked, answered) => 'Détails demandés : ' + asked + ', reçus : ' + answered,
    netDetailFailed: (who, why) => who + ' : ' + why,
    netFailReasons: {
      'timeout': 'pas de réponse à temps',
      'refused': 'connexion refusée',
      'unreachable': 'injoignable',
      'not a controller': "ce n'est pas un contrôleur",
      'too large': 'réponse trop grande',
      'cut short': 'réponse interrompue',
      'bad reply': 'réponse illisible',
      'too many redirects': 'trop de redirections',
      'not started': 'demande non envoyée',
    },
    netHttpStatus: (status) => 'réponse HTTP ' + status,
    netMoreFailed: (n) => 'et ' + n + ' autres',
    sweepTitle: 'Chercher des contrôleurs par adresse',
    sweepWhy: 'La recherche automatique (DNS multicast) ne traverse ni les routeurs ni les VLAN : elle ne voit que ' +
      'le réseau de cet ordinateur. Certains réseaux Wi-Fi la bloquent aussi.',
    sweepNet: 'Chercher sur ce réseau par adresse',
    sweeping: 'Interrogation des adresses…',
    swept: (n, m) => 'Adresses interrogées : ' + n + ', contrôleurs trouvés : ' + m,
    targetLabel: 'Adresse IPv4 ou bloc (/20 à /32)',
    targetExample: '192.168.2.20 ou 192.168.2.0/24',
    add: 'Ajouter',
    targetsNote: 'Adresses ajoutées, interrogées de nouveau après chaque recherche tant que cette page est ouverte :',
    remove: 'Retirer',
    removeTarget: (target) => 'Retirer ' + target,
    targetEmpty: 'Entrez une adresse IPv4 ou un bloc.',
    targetBad: "Ce n'est pas une adresse IPv4 : écrivez par exemple 192.168.2.20, ou un bloc comme 192.168.2.0/24.",
    targetPrefix: 'Un bloc va de /20 à /32.',
    targetReserved: 'Les adresses de bouclage (127.x.x.x), 0.x.x.x, de multidiffusion et réservées (224 et plus) ' +
      'ne peuvent pas être interrogées.',
    targetTooMany: "Trop d'adresses en tout : 4096 au plus.",
    view: 'Affichage',
    viewCards: 'Cartes',
    viewTable: 'Tableau',
    exportCsv: 'Exporter en CSV',
    outdated: 'mise à jour disponible',
    online: 'En ligne',
    name: 'Nom',
    kind: 'Type',
    port: 'Port',
    product: 'Produit',
    lastSeen: 'Vu la dernière fois',
    yes: 'oui',
    no: 'non',
    // Comparing with a list of the controllers expected (compare.js).
    compareList: 'Comparer à une liste…',
    forgetList: 'Oublier la liste',
    onlyDifferences: 'Seulement les différences',
    // French puts 0 and 1 in the singular.
    compareSummary: (c) => c.found + ' sur ' + c.expected + (c.expected < 2 ? ' attendu trouvé' : ' attendus trouvés') +
      ' · ' + c.missing + (c.missing < 2 ? ' manquant' : ' manquants') + ' · ' + c.added + ' hors de la liste · ' +
      c.changed + (c.changed < 2 ? ' modifié' : ' modifiés'),
    expectedMissing: 'Attendu, non trouvé',
    listedAs: 'liste : ',
    listColumn: 'Liste',
    listFound: 'trouvé',
    listMissing: 'manquant',
    listNew: 'nouveau',
    listChanged: 'modifié',
    listErrors: {
      notCsv: "Ce fichier n'est pas un fichier CSV : choisissez une liste enregistrée au format CSV.",
      tooLarge: 'Ce fichier dépasse 2 Mo : une liste en CSV tient dans moins.',
      tooMany: 'Cette liste a plus de 20 000 lignes.',
      noColumn: "Aucune colonne utilisable : une des 10 premières lignes doit nommer une colonne MAC, Nom ou IP.",
      empty: 'Le fichier est vide.',
      unreadable: "Ce fichier n'a pas pu être lu.",
    },
    listKept: 'La liste déjà chargée est gardée.',
    // The backup of the controllers shown (backup.js).
    backup: 'Sauvegarder…',
    backupCancel: 'Annuler',
    backupColumns: ['Nom', 'MAC', 'IP', 'Version', 'Dossier', 'cfg.json', 'presets.json'],
    backupNone: 'Aucun contrôleur en ligne dans la liste affichée.',
    backupProgress: (done, total) => done + (done < 2 ? ' contrôleur sauvegardé sur ' : ' contrôleurs sauvegardés sur ') + total,
    backupCancelled: "Sauvegarde annulée : aucun fichier n'a été enregistré.",
    // French puts 0 and 1 in the singular.
    backupDone: (whole, total) => whole + (whole < 2 ? ' contrôleur sur ' + total + ' sauvegardé en entier.'
      : ' contrôleurs sur ' + total + ' sauvegardés en entier.'),
    backupNotWhole: (items) => ' Incomplets : ' + items.join(' ; ') + '.',
    backupFailedFile: (file, reason) => file + ' : ' + reason,
    backupZipFailed: "Le fichier zip n'a pas pu être créé.",
    backupReasons: {
      'no answer': 'pas de réponse',
      'locked': 'verrouillé',
      'not found': 'introuvable',
      'too large': 'trop volumineux',
      'bad reply': 'réponse invalide',
      'offline': 'hors ligne',
      'no such device': 'appareil inconnu',
      'tool unreachable': 'outil injoignable',
    },
    // What spreadsheets set to French expect between fields.
    csvSeparator: ';',
    locale: 'fr-CA',
    // What the tool saw of each controller's health (GET /api/health).
    attention: (n) => n + ' à vérifier',
    signal: 'Signal',
    uptime: 'Allumé depuis',
    restarts: 'Redémarrages',
    problems: 'Problèmes',
    channel: (c) => 'canal ' + c,
    // A duration's units: days, hours, minutes, seconds.
    units: ['j', 'h', 'min', 's'],
    problemNames: {
      'restarting': 'Redémarre',
      'dropping': 'Décroche',
      'weak-signal': 'Wi-Fi faible',
      'low-memory': 'Mémoire faible',
      'duplicate-name': 'Même nom',
      'shared-address': 'Même IP',
    },
    // A device's problems in plain words, for its card; `p` as health.js reads them.
    problemWords: {
      'restarting': (p) => (p.count === 1 ? 'Redémarré une fois' + (p.time ? ', à ' + p.time : '')
        : 'Redémarré' + (p.count === null ? '' : ' ' + p.count + ' fois') + (p.time ? ', dernière à ' + p.time : '')),
      'dropping': (p) => 'Sorti du réseau et revenu' + (p.count === null ? '' : ' ' + p.count + ' fois'),
      'weak-signal': (p) => 'Wi-Fi faible' + (p.signal === null ? '' : ' : ' + p.signal + ' %') +
        (p.rssi === null ? '' : ' (' + p.rssi + ' dBm)') + (p.channel === null ? '' : ', canal ' + p.channel),
      'low-memory': (p) => 'Mémoire faible' + (p.bytes === null ? '' : ' : ' + p.bytes + ' octets libres'),
      'duplicate-name': (p) => 'Nom partagé avec ' + (named(p, ' et ', 'autre', 'autres') ||
        (p.others === 1 ? '1 autre contrôleur' : p.others + ' autres contrôleurs')),
      'shared-address': (p) => 'IP partagée avec ' + (named(p, ' et ', 'autre', 'autres') ||
        (p.others === 1 ? '1 autre appareil' : p.others + ' autres appareils')),
    },
    // The other devices in the table's problems cell.
    partnersShort: (names, others) => shortNames(names, others),
    csvHealth: ['Signal (%)', 'RSSI (dBm)', 'Canal', "Point d'accès", 'Allumé depuis (s)', 'Redémarrages', 'Décrochages',
      'Problèmes'],
    sweepProgress: (asked, total, found) => 'Adresses interrogées : ' + asked + ' sur ' + total +
      ', contrôleurs trouvés : ' + found,
    sweepStop: 'Arrêter',
    // Beside the count, which counts the devices online only.
    offlineCount: (n) => '· ' + n + ' hors ligne',
    columns: 'Colonnes',
    // What changed on a device beside its entry, in the table's List column.
    listWhat: { ip: 'IP', name: 'nom', version: 'version' },
    listChangedWhat: (what) => 'modifié : ' + what.join(', '),
    sweepAgain: 'Tout interroger de nouveau',
    sweptStopped: (n, m) => 'Arrêté : adresses interrogées : ' + n + ', contrôleurs trouvés : ' + m,
  },
  en: {
    scan: 'Scan',
    scanning: 'Scanning…',
    filter: 'Filter by name, IP or MAC',
    legacy: 'Show Corvalite pre-2.0 devices',
    badgeOld: 'Pre-2.0',
    open: 'Open',
    copy: 'Copy IP',
    copied: 'IP copied',
    identify: 'Identify',
    identifyName: (name) => 'Identify ' + name,
    identifyLine: (name, what) => name + ': ' + what,
    identifyFlashing: 'Flashing for 10 s',
    identifyUnconfirmed: 'Sent, but the controller did not confirm. Its UDP realtime reception may be off in its ' +
      'settings',
    identifyOffline: 'Offline: nothing was sent',
    identifyLive: 'It is playing a live show: nothing was sent',
    identifyNoAnswer: 'No answer: nothing was sent',
    identifyBusy: 'Busy: 16 controllers are flashing already. Try again in a few seconds',
    identifyFailed: 'The request failed',
    ip: 'IP',
    host: 'Host',
    ver: 'Version',
    leds: 'LEDs',
    mac: 'MAC',
    offline: 'offline',
    found: (n) => (n === 1 ? '1 device' : n + ' devices'),
    last: (t) => 'Last scan: ' + t,
    searchingTitle: 'Looking for Corvalite controllers…',
    noneTitle: 'No controllers found',
    tips: [
      'Make sure this computer is on the same network as the controllers.',
      'Turn off Wi-Fi client isolation or guest network mode.',
      'An active VPN can block discovery: turn it off.',
      'If Windows asks for network access, click “Allow”.',
    ],
    ifaces: (labels) => 'Interfaces: ' + (labels.length ? labels.join(', ') : 'none'),
    pending: 'pending…',
    via: 'Found',
    byAddress: 'by address',
    offer: 'Not finding a controller?',
    netTitle: 'Network check',
    netReading: 'Reading the last scan…',
    netUnread: 'The network check could not be read.',
    netBefore: 'The check is made at the end of the first scan.',
    netFine: 'Nothing looks wrong with the network on the last scan.',
    netSeen: 'Seen on the last scan',
    netHas: (n) => (n === 1 ? 'The network check found 1 thing to look at.'
      : 'The network check found ' + n + ' things to look at.'),
    netOpen: 'See the network check',
    netSomeInterface: 'an interface',
    netSomeError: 'unknown error',
    netFindings: {
      'no-network': () => [
        'This computer has no usable network address.',
        'Connect it to the network the controllers are on (Wi-Fi or cable), then scan again.',
      ],
      'firewall-blocks': (p) => [
        'Windows Firewall may be blocking this program on ' + p.iface +
          (p.category ? ', a ' + p.category + ' network' : '') + '.',
        'In Windows settings, set this network to Private, and in “Allow an app through Windows Firewall” tick ' +
          'Corvalite Finder; then scan again.',
      ],
      'listener-failed': (p) => [
        'The multicast DNS listener could not open on ' + p.iface + ': ' + p.error + '.',
        'Answers sent to the whole network are then missed; only those sent to this program arrive. If another ' +
          'program holds port 5353 (another discovery tool, a second copy), close it and scan again.',
      ],
      'tunnel-route': (p) => [
        'Traffic leaves this computer through ' + p.iface + ', a tunnel or VPN.',
        'Multicast DNS does not pass through a tunnel: disconnect the VPN, or allow local network access in its ' +
          'settings, then scan again.',
      ],
      'nothing-heard': (p) => [
        'Nothing answered on ' + p.iface + (p.category ? ', a ' + p.category + ' network' : '') + '.',
        "Multicast may be blocked by this PC's firewall or by the access point. " +
          (p.public ? 'Set the network to Private, or search by address below.' : 'Search by address below.'),
      ],
      'no-controller-answered': (p) => [
        'On ' + p.iface + ', ' + (p.hosts === 1 ? '1 other device was' : p.hosts + ' other devices were') +
          ' heard, but no controller.',
        'Check that the controllers are on and on this network (not a guest network or another VLAN), or search ' +
          'by address below.',
      ],
      'no-details': (p) => [
        (p.count === 1 ? '1 controller found did' : p.count + ' controllers found did') +
          ' not give their details when last asked.',
        "Their cards show only what the search found. Scan again in a moment; if it lasts, open a controller's " +
          'page to check that it answers.',
      ],
      'silent-to-search': (p) => [
        (p.count === 1 ? '1 controller on this network was' : p.count + ' controllers on this network were') +
          ' found by address, but not by the automatic search.',
        "Multicast does not get through between them and this computer (the access point's multicast settings " +
          'can cause this). Keep their addresses in the list below: they are asked after every scan.',
      ],
      'other-network': (p) => [
        (p.count === 1 ? '1 controller was' : p.count + ' controllers were') +
          " found by address outside this computer's networks.",
        'The automatic search does not cross routers: keep their addresses or blocks in the list below so that ' +
          'they stay current.',
      ],
    },
    netCategories: { public: 'Public', private: 'Private', domain: 'Domain' },
    netKinds: { ethernet: 'Ethernet', wifi: 'Wi-Fi', virtual: 'virtual', tunnel: 'tunnel', other: 'other' },
    netInterface: (where, sent, received, hosts, named) => where + ': sent ' +
      sent + (sent === 1 ? ' query, heard ' : ' queries, heard ') +
      received + (received === 1 ? ' message from ' : ' messages from ') +
      hosts + (hosts === 1 ? ' host, ' : ' hosts, ') +
      named + (named === 1 ? ' controller named' : ' controllers named'),
    netQueryFailed: (error) => 'Could not send queries: ' + error,
    netListenerFailed: (error) => 'Could not listen: ' + error,
    netSkipped: (name, reason) => name + ': not used (' + reason + ')',
    netSkipReasons: {
      'down': 'turned off or unplugged',
      'loopback': 'loopback, this computer only',
      'no multicast': 'no multicast',
      'no IPv4': 'no IPv4 address',
      'link-local only': 'only a link-local address, 169.254.x.x',
    },
    netRoutes: (multicast, fallback) => 'Multicast DNS route: ' + multicast + '; default route: ' + fallback,
    netNoRoute: 'none',
    netWindowsNetwork: (name, category, firewall) => name + ': ' +
      (category ? category + ' network' : 'network of unknown category') +
      ', firewall ' + (firewall === null ? 'unknown' : firewall ? 'on' : 'off'),
    netBlockRules: (n) => 'Firewall rules that block this program: ' + n,
    netUnicastReplies: (allowed) => 'Unicast replies to multicast: ' + (allowed ? 'allowed' : 'turned off'),
    netDetails: (asked, answered) => 'Details asked: ' + asked + ', answered: ' + answered,
    netDetailFailed: (who, why) => who + ': ' + why,
    netFailReasons: {
      'timeout': 'no answer in time',
      'refused': 'connection refused',
      'unreachable': 'unreachable',
      'not a controller': 'not a controller',
      'too large': 'reply too large',
      'cut short': 'reply cut short',
      'bad reply': 'unreadable reply',
      'too many redirects': 'too many redirects',
      'not started': 'request not sent',
    },
    netHttpStatus: (status) => 'HTTP answer ' + status,
    netMoreFailed: (n) => 'and ' + n + ' more',
    sweepTitle: 'Find controllers by address',
    sweepWhy: 'Automatic discovery (multicast DNS) does not cross routers or VLANs: it only sees the network ' +
      'this computer is on. Some Wi-Fi networks block it too.',
    sweepNet: 'Search this network by address',
    sweeping: 'Asking each address…',
    swept: (n, m) => 'Asked ' + n + (n === 1 ? ' address' : ' addresses') + ', found ' + m +
      (m === 1 ? ' controller' : ' controllers'),
    targetLabel: 'IPv4 address or block (/20 to /32)',
    targetExample: '192.168.2.20 or 192.168.2.0/24',
    add: 'Add',
    targetsNote: 'Added addresses, asked again after every scan while this page is open:',
    remove: 'Remove',
    removeTarget: (target) => 'Remove ' + target,
    targetEmpty: 'Enter an IPv4 address or block.',
    targetBad: 'Not an IPv4 address: write, for example, 192.168.2.20, or a block such as 192.168.2.0/24.',
    targetPrefix: 'A block goes from /20 to /32.',
    targetReserved: 'Loopback (127.x.x.x), 0.x.x.x, multicast and reserved (224 and up) addresses cannot be searched.',
    targetTooMany: 'Too many addresses in all: 4096 at most.',
    view: 'View',
    viewCards: 'Cards',
    viewTable: 'Table',
    exportCsv: 'Export CSV',
    outdated: 'update available',
    online: 'Online',
    name: 'Name',
    kind: 'Type',
    port: 'Port',
    product: 'Product',
    lastSeen: 'Last seen',
    yes: 'yes',
    no: 'no',
    compareList: 'Compare with a list…',
    forgetList: 'Forget the list',
    onlyDifferences: 'Only differences',
    compareSummary: (c) => c.found + ' of ' + c.expected + ' expected found · ' + c.missing + ' missing · ' + c.added +
      ' not on the list · ' + c.changed + ' changed',
    expectedMissing: 'Expected, not found',
    listedAs: 'list: ',
    listColumn: 'List',
    listFound: 'found',
    listMissing: 'missing',
    listNew: 'new',
    listChanged: 'changed',
    listErrors: {
      notCsv: 'This file is not a CSV file: choose a list saved as CSV.',
      tooLarge: 'This file is over 2 MB: a list saved as CSV fits in less.',
      tooMany: 'This list has more than 20,000 rows.',
      noColumn: 'No usable column: one of the first 10 lines must name a MAC, Name or IP column.',
      empty: 'The file is empty.',
      unreadable: 'This file could not be read.',
    },
    listKept: 'The list already loaded is kept.',
    backup: 'Back up…',
    backupCancel: 'Cancel',
    backupColumns: ['Name', 'MAC', 'IP', 'Version', 'Folder', 'cfg.json', 'presets.json'],
    backupNone: 'No online controller in the list shown.',
    backupProgress: (done, total) => 'Saved ' + done + ' of ' + total + (total === 1 ? ' controller' : ' controllers'),
    backupCancelled: 'Backup cancelled: no file was saved.',
    backupDone: (whole, total) => 'Saved ' + whole + ' of ' + total + (total === 1 ? ' controller' : ' controllers') + ' whole.',
    backupNotWhole: (items) => ' Not whole: ' + items.join('; ') + '.',
    backupFailedFile: (file, reason) => file + ': ' + reason,
    backupZipFailed: 'The zip file could not be made.',
    backupReasons: {
      'no answer': 'no answer',
      'locked': 'locked',
      'not found': 'not found',
      'too large': 'too large',
      'bad reply': 'bad reply',
      'offline': 'offline',
      'no such device': 'no such device',
      'tool unreachable': 'tool unreachable',
    },
    csvSeparator: ',',
    locale: 'en-CA',
    attention: (n) => n + (n === 1 ? ' needs attention' : ' need attention'),
    signal: 'Signal',
    uptime: 'Uptime',
    restarts: 'Restarts',
    problems: 'Problems',
    channel: (c) => 'ch ' + c,
    units: ['d', 'h', 'min', 's'],
    problemNames: {
      'restarting': 'Restarting',
      'dropping': 'Dropping out',
      'weak-signal': 'Weak Wi-Fi',
      'low-memory': 'Low memory',
      'duplicate-name': 'Same name',
      'shared-address': 'Same IP',
    },
    problemWords: {
      'restarting': (p) => (p.count === 1 ? 'Restarted once' + (p.time ? ', at ' + p.time : '')
        : 'Restarted' + (p.count === null ? '' : ' ' + p.count + ' times') + (p.time ? ', last at ' + p.time : '')),
      'dropping': (p) => 'Went offline and came back' + (p.count === null ? '' : ' ' + p.count + ' times'),
      'weak-signal': (p) => 'Weak Wi-Fi' + (p.signal === null ? '' : ': ' + p.signal + ' %') +
        (p.rssi === null ? '' : ' (' + p.rssi + ' dBm)') + (p.channel === null ? '' : ', channel ' + p.channel),
      'low-memory': (p) => 'Low memory' + (p.bytes === null ? '' : ': ' + p.bytes + ' bytes free'),
      'duplicate-name': (p) => 'Name shared with ' + (named(p, ' and ', 'other', 'others') ||
        (p.others === 1 ? '1 other controller' : p.others + ' other controllers')),
      'shared-address': (p) => 'IP shared with ' + (named(p, ' and ', 'other', 'others') ||
        (p.others === 1 ? '1 other device' : p.others + ' other devices')),
    },
    partnersShort: (names, others) => shortNames(names, others),
    csvHealth: ['Signal (%)', 'RSSI (dBm)', 'Channel', 'Access point', 'Uptime (s)', 'Restarts', 'Dropouts', 'Problems'],
    sweepProgress: (asked, total, found) => 'Asked ' + asked + ' of ' + total + ' addresses, found ' + found +
      (found === 1 ? ' controller' : ' controllers'),
    sweepStop: 'Stop',
    offlineCount: (n) => '· ' + n + ' offline',
    columns: 'Columns',
    listWhat: { ip: 'IP', name: 'name', version: 'version' },
    listChangedWhat: (what) => 'changed: ' + what.join(', '),
    sweepAgain: 'Ask them all again',
    sweptStopped: (n, m) => 'Stopped: asked ' + n + (n === 1 ? ' address' : ' addresses') + ', found ' + m +
      (m === 1 ? ' controller' : ' controllers'),
  },
};
