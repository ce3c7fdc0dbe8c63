<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>oxlo::ui::CanTab</name>
    <message>
        <source>CAN Setting</source>
        <translation>CAN-Einstellung</translation>
    </message>
</context>
<context>
    <name>oxlo::ui::DeviceGrid</name>
    <message>
        <source>Model</source>
        <translation>Modell</translation>
    </message>
    <message>
        <source>MAC Address</source>
        <translation>MAC-Adresse</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>Gerätename</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP-Adresse</translation>
    </message>
    <message>
        <source>Subnet Mask</source>
        <translation>Subnetzmaske</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Geändert</translation>
    </message>
    <message>
        <source>Not modified</source>
        <translation>Nicht geändert</translation>
    </message>
</context>
<context>
    <name>oxlo::ui::FilterTab</name>
    <message>
        <source>No. %1 - %2</source>
        <translation>Nr. %1 - %2</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Extend</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>SW Filter Option</source>
        <translation>SW-Filteroption</translation>
    </message>
    <message>
        <source>%1 :</source>
        <translation>%1 :</translation>
    </message>
    <message>
        <source>Filter Type</source>
        <translation>Filtertyp</translation>
    </message>
    <message>
        <source>Filter ID</source>
        <translation>Filter-ID</translation>
    </message>
    <message>
        <source>Filter %1 type</source>
        <translation>Typ von Filter %1</translation>
    </message>
    <message>
        <source>Filter %1 ID</source>
        <translation>ID von Filter %1</translation>
    </message>
    <message>
        <source>%1:</source>
        <translation>%1:</translation>
    </message>
</context>
<context>
    <name>oxlo::ui::NetworkTab</name>
    <message>
        <source>Device Name</source>
        <translation>Gerätename</translation>
    </message>
    <message>
        <source>Network Type</source>
        <translation>Netzwerktyp</translation>
    </message>
    <message>
        <source>Static IP</source>
        <translation>Statische IP</translation>
    </message>
    <message>
        <source>DHCP</source>
        <translation>DHCP</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP-Adresse</translation>
    </message>
    <message>
        <source>Subnet Mask</source>
        <translation>Subnetzmaske</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
</context>
<context>
    <name>oxlo::ui::OpModeTab</name>
    <message>
        <source>Operation Mode</source>
        <translation>Betriebsart</translation>
    </message>
</context>
<context>
    <name>oxlo::ui::Prompter</name>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>OxloConfig files (*.oxl)</source>
        <translation>OxloConfig-Dateien (*.oxl)</translation>
    </message>
</context>
<context>
    <name>oxlo::ui::RolloutDialog</name>
    <message>
        <source>Upgrade firmware of several devices</source>
        <translation>Firmware mehrerer Geräte aktualisieren</translation>
    </message>
    <message>
        <source>Devices to upgrade</source>
        <translation>Zu aktualisierende Geräte</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>Modell</translation>
    </message>
    <message>
        <source>MAC address</source>
        <translation>MAC-Adresse</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Grund</translation>
    </message>
    <message>
        <source>Upgrade %1 %2</source>
        <translation>%1 %2 aktualisieren</translation>
    </message>
    <message>
        <source>no upload</source>
        <translation>kein Upload</translation>
    </message>
    <message>
        <source>Progress of %1</source>
        <translation>Fortschritt von %1</translation>
    </message>
    <message>
        <source>&amp;Devices:</source>
        <translation>&amp;Geräte:</translation>
    </message>
    <message>
        <source>Firmware image file</source>
        <translation>Firmware-Abbilddatei</translation>
    </message>
    <message>
        <source>&amp;Browse…</source>
        <translation>&amp;Durchsuchen…</translation>
    </message>
    <message>
        <source>Browse for the firmware image</source>
        <translation>Firmware-Abbild suchen</translation>
    </message>
    <message>
        <source>Version the image brings</source>
        <translation>Version des Abbilds</translation>
    </message>
    <message>
        <source>Canaries first</source>
        <translation>Testgeräte zuerst</translation>
    </message>
    <message>
        <source>Uploads at once</source>
        <translation>Gleichzeitige Uploads</translation>
    </message>
    <message>
        <source>&amp;Image:</source>
        <translation>A&amp;bbild:</translation>
    </message>
    <message>
        <source>&amp;Version the image brings:</source>
        <translation>&amp;Version des Abbilds:</translation>
    </message>
    <message>
        <source>Ca&amp;naries, upgraded before all others:</source>
        <translation>T&amp;estgeräte, vor allen anderen aktualisiert:</translation>
    </message>
    <message>
        <source>Stop after this many failures</source>
        <translation>Nach so vielen Fehlschlägen anhalten</translation>
    </message>
    <message>
        <source>Stop after this many &amp;failures:</source>
        <translation>Nach so vielen &amp;Fehlschlägen anhalten:</translation>
    </message>
    <message>
        <source>Uploads at &amp;once:</source>
        <translation>Gleich&amp;zeitige Uploads:</translation>
    </message>
    <message>
        <source>Rollout status</source>
        <translation>Status der Verteilung</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>Start the rollout</source>
        <translation>Verteilung starten</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;topp</translation>
    </message>
    <message>
        <source>Stop the rollout</source>
        <translation>Verteilung anhalten</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>Sch&amp;ließen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>A rollout is running. Stop it and close this window once the uploads in progress have ended?
No new upload starts after a stop.</source>
        <translation>Eine Verteilung läuft. Anhalten und dieses Fenster schließen, sobald die laufenden Uploads beendet sind?
Nach dem Anhalten beginnt kein neuer Upload.</translation>
    </message>
    <message>
        <source>Firmware image</source>
        <translation>Firmware-Abbild</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Firmware File (*.bin)</source>
        <translation>Firmware-Datei (*.bin)</translation>
    </message>
    <message>
        <source>Check the devices to upgrade.</source>
        <translation>Kreuzen Sie die zu aktualisierenden Geräte an.</translation>
    </message>
    <message>
        <source>Choose the firmware image.</source>
        <translation>Wählen Sie das Firmware-Abbild.</translation>
    </message>
    <message>
        <source>Type the version the image brings: 1 to 8 printable characters.</source>
        <translation>Geben Sie die Version des Abbilds ein: 1 bis 8 druckbare Zeichen.</translation>
    </message>
    <message>
        <source>The checked devices report different models (%1). An image made for another model can leave a device unusable: upgrade one model at a time.</source>
        <translation>Die angekreuzten Geräte melden verschiedene Modelle (%1). Ein Abbild für ein anderes Modell kann ein Gerät unbrauchbar machen: Aktualisieren Sie ein Modell nach dem anderen.</translation>
    </message>
    <message numerus="yes">
        <source>Upgrading %n device(s) to version %1…</source>
        <translation>
            <numerusform>%n Gerät wird auf Version %1 aktualisiert…</numerusform>
            <numerusform>%n Geräte werden auf Version %1 aktualisiert…</numerusform>
        </translation>
    </message>
    <message>
        <source>Asking the devices which version they run…</source>
        <translation>Die Geräte werden nach ihrer Version gefragt…</translation>
    </message>
    <message numerus="yes">
        <source>Stops after %n failure(s).</source>
        <translation>
            <numerusform>Hält nach %n Fehlschlag an.</numerusform>
            <numerusform>Hält nach %n Fehlschlägen an.</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopped before any upload.</source>
        <translation>Vor dem ersten Upload angehalten.</translation>
    </message>
    <message>
        <source>Stopping: no new upload starts; the uploads in progress finish.</source>
        <translation>Wird angehalten: Kein neuer Upload beginnt; die laufenden Uploads werden beendet.</translation>
    </message>
    <message>
        <source>Stopped: %1</source>
        <translation>Angehalten: %1</translation>
    </message>
    <message>
        <source>upgraded</source>
        <translation>aktualisiert</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>unverändert</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>not_started</source>
        <translation>nicht gestartet</translation>
    </message>
    <message>
        <source>canary, waiting</source>
        <translation>Testgerät, wartet</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>wartet</translation>
    </message>
    <message>
        <source>uploading</source>
        <translation>lädt hoch</translation>
    </message>
    <message>
        <source>confirming</source>
        <translation>wird bestätigt</translation>
    </message>
    <message>
        <source>%1 (downgrade)</source>
        <translation>%1 (ältere Version)</translation>
    </message>
    <message>
        <source>confirming, %1 s left</source>
        <translation>wird bestätigt, noch %1 s</translation>
    </message>
    <message>
        <source>Done: %1 upgraded, %2 unchanged, %3 failed, %4 not started.</source>
        <translation>Fertig: %1 aktualisiert, %2 unverändert, %3 fehlgeschlagen, %4 nicht gestartet.</translation>
    </message>
</context>
<context>
    <name>oxlo::ui::SettingsGrid</name>
    <message>
        <source>Baud rate</source>
        <translation>Baudrate</translation>
    </message>
    <message>
        <source>Specification</source>
        <translation>Spezifikation</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Maske</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>Nr.</translation>
    </message>
    <message>
        <source>Port Alias</source>
        <translation>Port-Alias</translation>
    </message>
    <message>
        <source>Operation Mode</source>
        <translation>Betriebsart</translation>
    </message>
    <message>
        <source>Local Port</source>
        <translation>Lok. Port</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Target IP Addr.</source>
        <translation>Ziel-IP-Adr.</translation>
    </message>
    <message>
        <source>Target Port</source>
        <translation>Zielport</translation>
    </message>
    <message>
        <source>Alive</source>
        <translation>Alive</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>Latenz</translation>
    </message>
    <message>
        <source>No-delay</source>
        <translation>No-Delay</translation>
    </message>
</context>
<context>
    <name>oxlo::ui::ShownMessage</name>
    <message>
        <source>Please Check CAN ID Fomat</source>
        <translation>Bitte das Format der CAN-ID prüfen</translation>
    </message>
    <message>
        <source>Please Check CAN ID Mask Fomat</source>
        <translation>Bitte das Format der CAN-ID-Maske prüfen</translation>
    </message>
    <message>
        <source>Please Check Operation Mode</source>
        <translation>Bitte die Betriebsart prüfen</translation>
    </message>
    <message>
        <source>No Hex-Number</source>
        <translation>Keine Hex-Zahl</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP-Adresse</translation>
    </message>
    <message>
        <source>Subnet Mask</source>
        <translation>Subnetzmaske</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <source>Local Port</source>
        <translation>Lokaler Port</translation>
    </message>
    <message>
        <source>Target IP Addr.</source>
        <translation>Ziel-IP-Adresse</translation>
    </message>
    <message>
        <source>Target Port</source>
        <translation>Zielport</translation>
    </message>
    <message>
        <source>Alive</source>
        <translation>Alive</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>Latenz</translation>
    </message>
    <message>
        <source>The network section of the settings file does not decode.</source>
        <translation>Der Abschnitt „Netzwerk“ der Einstellungsdatei lässt sich nicht lesen.</translation>
    </message>
    <message>
        <source>The operation mode section of the settings file does not decode.</source>
        <translation>Der Abschnitt „Betriebsart“ der Einstellungsdatei lässt sich nicht lesen.</translation>
    </message>
    <message>
        <source>The CAN section of the settings file does not decode.</source>
        <translation>Der Abschnitt „CAN“ der Einstellungsdatei lässt sich nicht lesen.</translation>
    </message>
    <message>
        <source>The filter section of the settings file does not decode.</source>
        <translation>Der Abschnitt „Filter“ der Einstellungsdatei lässt sich nicht lesen.</translation>
    </message>
    <message>
        <source>network type</source>
        <translation>Netzwerktyp</translation>
    </message>
    <message>
        <source>operation mode code</source>
        <translation>Betriebsart-Code</translation>
    </message>
    <message>
        <source>port type</source>
        <translation>Porttyp</translation>
    </message>
    <message>
        <source>CAN bit rate index</source>
        <translation>CAN-Bitraten-Index</translation>
    </message>
    <message>
        <source>CAN ID format</source>
        <translation>CAN-ID-Format</translation>
    </message>
    <message>
        <source>a directory</source>
        <translation>ein Verzeichnis</translation>
    </message>
    <message>
        <source>a FIFO (named pipe)</source>
        <translation>ein FIFO (benannte Pipe)</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>ein Socket</translation>
    </message>
    <message>
        <source>a character device</source>
        <translation>ein zeichenorientiertes Gerät</translation>
    </message>
    <message>
        <source>a block device</source>
        <translation>ein blockorientiertes Gerät</translation>
    </message>
    <message>
        <source>a special file</source>
        <translation>eine Spezialdatei</translation>
    </message>
    <message>
        <source>Package Size Too Big.</source>
        <translation>Paket zu groß.</translation>
    </message>
    <message>
        <source>Not all bytes sent.</source>
        <translation>Nicht alle Bytes gesendet.</translation>
    </message>
    <message>
        <source>The firmware image is too large.</source>
        <translation>Das Firmware-Abbild ist zu groß.</translation>
    </message>
    <message>
        <source>The firmware image is empty.</source>
        <translation>Das Firmware-Abbild ist leer.</translation>
    </message>
    <message>
        <source>the end message</source>
        <translation>die Endnachricht</translation>
    </message>
    <message>
        <source>network settings</source>
        <translation>Netzwerkeinstellungen</translation>
    </message>
    <message>
        <source>operation mode</source>
        <translation>Betriebsart</translation>
    </message>
    <message>
        <source>CAN settings</source>
        <translation>CAN-Einstellungen</translation>
    </message>
    <message>
        <source>did not answer the search</source>
        <translation>hat auf die Suche nicht geantwortet</translation>
    </message>
    <message>
        <source>stopped by the operator</source>
        <translation>vom Bediener angehalten</translation>
    </message>
    <message>
        <source>stopped after 1 failure</source>
        <translation>nach 1 Fehlschlag angehalten</translation>
    </message>
    <message>
        <source>Please Check Filter Type and Format %1</source>
        <translation>Bitte Typ und Format von Filter %1 prüfen</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not a valid integer value</source>
        <translation>%1: &apos;%2&apos; ist keine gültige Ganzzahl</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; ist keine gültige Ganzzahl</translation>
    </message>
    <message>
        <source>%1: No Hex-Number</source>
        <translation>%1: Keine Hex-Zahl</translation>
    </message>
    <message>
        <source>%1: %2 is out of range (%3 to %4).</source>
        <translation>%1: %2 liegt außerhalb des Bereichs (%3 bis %4).</translation>
    </message>
    <message>
        <source>The settings file is too short: %1 bytes, at least %2 are needed.</source>
        <translation>Die Einstellungsdatei ist zu kurz: %1 Bytes, mindestens %2 werden benötigt.</translation>
    </message>
    <message>
        <source>The settings file holds %1 %2, which has no entry (%3).</source>
        <translation>Die Einstellungsdatei enthält als %1 den Wert %2, für den es keinen Eintrag gibt (%3).</translation>
    </message>
    <message>
        <source>filter %1 type</source>
        <translation>Typ von Filter %1</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>%1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>cannot copy %1: %2</source>
        <translation>%1 kann nicht kopiert werden: %2</translation>
    </message>
    <message>
        <source>cannot create a temporary file for %1: %2</source>
        <translation>Für %1 kann keine temporäre Datei angelegt werden: %2</translation>
    </message>
    <message>
        <source>it is %1, not a regular file</source>
        <translation>es ist %1, keine reguläre Datei</translation>
    </message>
    <message>
        <source>The firmware image is too large: %1 holds %2 bytes, an image at most %3.</source>
        <translation>Das Firmware-Abbild ist zu groß: %1 enthält %2 Bytes, ein Abbild höchstens %3.</translation>
    </message>
    <message>
        <source>The firmware image is empty: %1 holds no byte.</source>
        <translation>Das Firmware-Abbild ist leer: %1 enthält kein Byte.</translation>
    </message>
    <message>
        <source>Socket Error # %1<byte value="xd"/>
%2</source>
        <translation>Socket-Fehler Nr. %1<byte value="xd"/>
%2</translation>
    </message>
    <message>
        <source>chunk %1</source>
        <translation>Block %1</translation>
    </message>
    <message>
        <source>no reply to %1 within %2 ms</source>
        <translation>keine Antwort auf %1 innerhalb von %2 ms</translation>
    </message>
    <message>
        <source>the device refused %1</source>
        <translation>das Gerät lehnte %1 ab</translation>
    </message>
    <message>
        <source>the reply to %1 ends before its status</source>
        <translation>die Antwort auf %1 endet vor ihrem Status</translation>
    </message>
    <message>
        <source>filter group %1</source>
        <translation>Filtergruppe %1</translation>
    </message>
    <message>
        <source>refused: it reports model %1, not %2</source>
        <translation>abgelehnt: es meldet das Modell %1, nicht %2</translation>
    </message>
    <message>
        <source>came back with version %1</source>
        <translation>kam mit Version %1 zurück</translation>
    </message>
    <message>
        <source>did not come back within %1 s</source>
        <translation>kam nicht innerhalb von %1 s zurück</translation>
    </message>
    <message>
        <source>did not come back within %1 ms</source>
        <translation>kam nicht innerhalb von %1 ms zurück</translation>
    </message>
    <message>
        <source>canary %1 failed</source>
        <translation>Testgerät %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>stopped after %1 failures</source>
        <translation>nach %1 Fehlschlägen angehalten</translation>
    </message>
    <message>
        <source>find the second sender of this MAC and take it off the network or give it another MAC; until then firmware, writes and assignments to it are refused</source>
        <translation>den zweiten Absender dieser MAC finden und vom Netz nehmen oder ihm eine andere MAC geben; bis dahin werden Firmware, Einstellungen und Adressen für sie abgelehnt</translation>
    </message>
    <message>
        <source>one MAC answers from two addresses: %1 and %2</source>
        <translation>eine MAC antwortet von zwei Adressen: %1 und %2</translation>
    </message>
</context>
<context>
    <name>oxlo::ui::TConfigForm</name>
    <message>
        <source>Configure</source>
        <translation>Konfiguration</translation>
    </message>
    <message>
        <source>Model :</source>
        <translation>Modell :</translation>
    </message>
    <message>
        <source>MAC Address :</source>
        <translation>MAC-Adresse :</translation>
    </message>
    <message>
        <source>Firmware Version :</source>
        <translation>Firmware-Version :</translation>
    </message>
    <message>
        <source>&amp;Network</source>
        <translation>&amp;Netzwerk</translation>
    </message>
    <message>
        <source>&amp;Operation Mode</source>
        <translation>&amp;Betriebsart</translation>
    </message>
    <message>
        <source>CAN &amp;Setting</source>
        <translation>&amp;CAN-Einstellung</translation>
    </message>
    <message>
        <source>&amp;Filter Setting</source>
        <translation>&amp;Filtereinstellung</translation>
    </message>
    <message>
        <source>&amp;Export</source>
        <translation>E&amp;xportieren</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Anwenden</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abb&amp;rechen</translation>
    </message>
    <message>
        <source>Filters sent</source>
        <translation>Gesendete Filter</translation>
    </message>
    <message>
        <source>Export Setting</source>
        <translation>Einstellungen exportieren</translation>
    </message>
    <message>
        <source>Connection Lost. Please try again.</source>
        <translation>Verbindung verloren. Bitte erneut versuchen.</translation>
    </message>
    <message>
        <source>Configuration was successfully applied</source>
        <translation>Die Konfiguration wurde erfolgreich übernommen</translation>
    </message>
    <message>
        <source>The device did not take: %1. Please apply again.</source>
        <translation>Das Gerät hat nicht übernommen: %1. Bitte erneut anwenden.</translation>
    </message>
    <message>
        <source>The settings were acknowledged, but the device did not send back: %1. Please apply again.</source>
        <translation>Die Einstellungen wurden bestätigt, aber das Gerät hat nicht zurückgesendet: %1. Bitte erneut anwenden.</translation>
    </message>
    <message>
        <source>The device stored the settings but did not apply them: %1. Please apply again.</source>
        <translation>Das Gerät hat die Einstellungen gespeichert, aber nicht angewendet: %1. Bitte erneut anwenden.</translation>
    </message>
    <message>
        <source>The settings were stored, but the device did not show the ones in use. Please apply again.</source>
        <translation>Die Einstellungen wurden gespeichert, aber das Gerät hat die verwendeten nicht angezeigt. Bitte erneut anwenden.</translation>
    </message>
    <message>
        <source>Load all 32 filter settings?</source>
        <translation>Alle 32 Filtereinstellungen laden?</translation>
    </message>
    <message>
        <source>Sending....</source>
        <translation>Senden....</translation>
    </message>
    <message>
        <source>%1. Nothing more was sent to the device: take the second sender off the network first.</source>
        <translation>%1. Es wurde nichts mehr an das Gerät gesendet: Nehmen Sie zuerst den zweiten Absender vom Netz.</translation>
    </message>
</context>
<context>
    <name>oxlo::ui::TFormDetect</name>
    <message>
        <source>OxloConfig %1</source>
        <translation>OxloConfig %1</translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation>&amp;Suchen</translation>
    </message>
    <message>
        <source>Search &amp;IP</source>
        <translation>&amp;IP suchen</translation>
    </message>
    <message>
        <source>&amp;Config</source>
        <translation>&amp;Konfigurieren</translation>
    </message>
    <message>
        <source>I&amp;mport</source>
        <translation>I&amp;mportieren</translation>
    </message>
    <message>
        <source>&amp;Web</source>
        <translation>&amp;Web</translation>
    </message>
    <message>
        <source>&amp;Upgrade Firmware</source>
        <translation>&amp;Firmware-Update</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Anwenden</translation>
    </message>
    <message>
        <source>Device list</source>
        <translation>Geräteliste</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;topp</translation>
    </message>
    <message>
        <source>Firmware upload</source>
        <translation>Firmware-Upload</translation>
    </message>
    <message>
        <source>Device list menu</source>
        <translation>Menü der Geräteliste</translation>
    </message>
    <message>
        <source>&amp;Upgrade firmware of several devices…</source>
        <translation>Firmware &amp;mehrerer Geräte aktualisieren…</translation>
    </message>
    <message>
        <source>        Search ends in = 10 seconds</source>
        <translation>        Suche endet in 10 Sekunden</translation>
    </message>
    <message>
        <source>        Remain time = %1sec</source>
        <translation>        Restzeit = %1 s</translation>
    </message>
    <message>
        <source>There is no Oxlo.</source>
        <translation>Es gibt kein Oxlo.</translation>
    </message>
    <message>
        <source>Import Setting</source>
        <translation>Einstellungen importieren</translation>
    </message>
    <message>
        <source>The settings file gives this device the IP address %1, which the listed device %2 holds.<byte value="xd"/>
Keep this device&apos;s own address and name?</source>
        <translation>Die Einstellungsdatei gibt diesem Gerät die IP-Adresse %1, die das aufgelistete Gerät %2 hat.<byte value="xd"/>
Eigene Adresse und eigenen Namen dieses Geräts behalten?</translation>
    </message>
    <message>
        <source>No Oxlo device was found.<byte value="xd"/>
Please connect an Oxlo.</source>
        <translation>Es wurde kein Oxlo-Gerät gefunden.<byte value="xd"/>
Bitte ein Oxlo anschließen.</translation>
    </message>
    <message>
        <source>New IP address was not applied. Previous IP address is still configured.</source>
        <translation>Die neue IP-Adresse wurde nicht übernommen. Die bisherige IP-Adresse ist weiterhin eingestellt.</translation>
    </message>
    <message>
        <source>Sending Firmware...</source>
        <translation>Firmware wird gesendet...</translation>
    </message>
    <message>
        <source>Update Firmware</source>
        <translation>Firmware aktualisieren</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Firmware File (*.bin)</source>
        <translation>Firmware-Datei (*.bin)</translation>
    </message>
    <message>
        <source>Waiting For Complete</source>
        <translation>Warten auf Abschluss</translation>
    </message>
    <message>
        <source>Updating firmware was successful</source>
        <translation>Die Firmware wurde erfolgreich aktualisiert</translation>
    </message>
    <message>
        <source>Updating firmware was failed</source>
        <translation>Die Firmware-Aktualisierung ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Updating firmware was failed
Reason: %1.</source>
        <translation>Die Firmware-Aktualisierung ist fehlgeschlagen
Grund: %1.</translation>
    </message>
    <message>
        <source>No Oxlo device found.<byte value="xd"/>
Please connect an Oxlo.</source>
        <translation>Kein Oxlo-Gerät gefunden.<byte value="xd"/>
Bitte ein Oxlo anschließen.</translation>
    </message>
    <message>
        <source>Please check the IP&apos;s setting.</source>
        <translation>Bitte die IP-Einstellungen prüfen.</translation>
    </message>
    <message>
        <source>No device is applied.</source>
        <translation>Es wurde kein Gerät übernommen.</translation>
    </message>
    <message>
        <source>Configuration of %1 device(s) was/were successful.</source>
        <translation>Die Konfiguration von %1 Gerät(en) war erfolgreich.</translation>
    </message>
    <message>
        <source>List full : %1</source>
        <translation>Liste voll : %1</translation>
    </message>
    <message>
        <source>List full: %1 devices shown, %2 more replies ignored</source>
        <translation>Liste voll: %1 Geräte angezeigt, %2 weitere Antworten ignoriert</translation>
    </message>
    <message>
        <source>Current : %1</source>
        <translation>Aktuell : %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 is this computer&apos;s own address (%2): the page that would open is this computer&apos;s, not the device&apos;s.</source>
        <translation>%1 ist die eigene Adresse dieses Computers (%2): Die Seite, die sich öffnen würde, wäre die dieses Computers, nicht die des Geräts.</translation>
    </message>
    <message>
        <source><byte value="xd"/>
To reach the device, %1.</source>
        <translation><byte value="xd"/>
Um das Gerät zu erreichen: %1.</translation>
    </message>
    <message>
        <source>%1.<byte value="xd"/>
To reach it, %2.<byte value="xd"/>
<byte value="xd"/>
Open its web page anyway?</source>
        <translation>%1.<byte value="xd"/>
Um es zu erreichen: %2.<byte value="xd"/>
<byte value="xd"/>
Seine Webseite trotzdem öffnen?</translation>
    </message>
    <message>
        <source>%1: %2. No address was sent.</source>
        <translation>%1: %2. Es wurde keine Adresse gesendet.</translation>
    </message>
</context>
<context>
    <name>oxlo::ui::TFormSearchIP</name>
    <message>
        <source>Search by IP</source>
        <translation>Suche nach IP</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP-Adresse</translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation>&amp;Suchen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>IP is not valid.</source>
        <translation>Die IP ist ungültig.</translation>
    </message>
</context>
</TS>
