<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ConverterJob</name>
    <message>
        <source>%1 could not be started: %2
</source>
        <translation>%1 konnte nicht gestartet werden: %2
</translation>
    </message>
    <message>
        <source>The conversion was cancelled. Not made:
</source>
        <translation>Die Umwandlung wurde abgebrochen. Nicht erstellt:
</translation>
    </message>
    <message>
        <source>The converter could not make:
</source>
        <translation>Der Konverter konnte nicht erstellen:
</translation>
    </message>
    <message>
        <source>%1 is not a video the converter can read, or it is damaged.</source>
        <translation>%1 ist kein Video, das der Konverter lesen kann, oder es ist beschädigt.</translation>
    </message>
</context>
<context>
    <name>EarlierPair</name>
    <message>
        <source>Cannot set aside the earlier %1: %2</source>
        <translation>Die frühere Datei %1 kann nicht beiseitegelegt werden: %2</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>Die Datei „%1“ kann nicht angelegt werden. %2</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Die Datei „%1“ kann nicht geöffnet werden. %2</translation>
    </message>
    <message>
        <source>The file is read-only.</source>
        <translation>Die Datei ist schreibgeschützt.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>„%1“ ist keine gültige ganze Zahl</translation>
    </message>
    <message>
        <source>Cannot create the folder &quot;%1&quot;.</source>
        <translation>Der Ordner „%1“ kann nicht angelegt werden.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid floating point value</source>
        <translation>„%1“ ist keine gültige Gleitkommazahl</translation>
    </message>
    <message>
        <source>Unknown product number.</source>
        <translation>Unbekannte Produktnummer.</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Unbekannter Fehler.</translation>
    </message>
    <message>
        <source>The name of &quot;%1&quot; is not UTF-8 text, so the converter cannot be given it. Rename the file and try again.</source>
        <translation>Der Name von „%1“ ist kein UTF-8-Text, daher kann er dem Konverter nicht übergeben werden. Benennen Sie die Datei um und versuchen Sie es erneut.</translation>
    </message>
</context>
<context>
    <name>TFormAbout</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TFormMain</name>
    <message>
        <source>Browse Output Path:</source>
        <translation>Ausgabeordner wählen:</translation>
    </message>
    <message>
        <source>A conversion is running. Stop it and quit?</source>
        <translation>Eine Umwandlung läuft. Abbrechen und beenden?</translation>
    </message>
    <message>
        <source>Stop and quit</source>
        <translation>Abbrechen und beenden</translation>
    </message>
    <message>
        <source>Keep converting</source>
        <translation>Weiter umwandeln</translation>
    </message>
    <message>
        <source>%1 of %2: %3</source>
        <translation>%1 von %2: %3</translation>
    </message>
    <message>
        <source>, %1 left</source>
        <translation>, noch %1</translation>
    </message>
    <message>
        <source>Conversion done</source>
        <translation>Umwandlung fertig</translation>
    </message>
    <message>
        <source>Conversion cancelled</source>
        <translation>Umwandlung abgebrochen</translation>
    </message>
    <message>
        <source>Conversion failed</source>
        <translation>Umwandlung fehlgeschlagen</translation>
    </message>
    <message>
        <source>No preview frame could be made from &quot;%1&quot;. Is it a video, and can it be read?</source>
        <translation>Aus „%1“ konnte kein Vorschaubild erstellt werden. Ist es ein Video, und lässt es sich lesen?</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be looked through.</source>
        <translation>Der Ordner „%1“ konnte nicht durchsucht werden.</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; holds no movie, Live Photo or Motion Photo.</source>
        <translation>Der Ordner „%1“ enthält keinen Film, kein Live Photo und kein Motion Photo.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid size: the width and the height are whole numbers above 0, of at most five digits and without a leading 0</source>
        <translation>„%1“ ist keine gültige Größe: Breite und Höhe sind ganze Zahlen über 0, mit höchstens fünf Ziffern und ohne führende 0</translation>
    </message>
    <message>
        <source>&quot;%1&quot; could not be read as a video, so it cannot be joined. Remove it from the list.</source>
        <translation>„%1“ konnte nicht als Video gelesen werden und lässt sich deshalb nicht zusammenfügen. Entfernen Sie die Datei aus der Liste.</translation>
    </message>
    <message>
        <source>Don&apos;t Convert.
<byte value="xd"/>different video file sizes. (width or height)</source>
        <translation>Nicht umgewandelt.
<byte value="xd"/>Unterschiedliche Videogrößen. (Breite oder Höhe)</translation>
    </message>
    <message>
        <source>Don&apos;t Convert.
A file name with a line break cannot be joined:
</source>
        <translation>Nicht umgewandelt.
Ein Dateiname mit Zeilenumbruch lässt sich nicht zusammenfügen:
</translation>
    </message>
    <message>
        <source>Opening &quot;%1&quot; was cancelled.</source>
        <translation>Das Öffnen von „%1“ wurde abgebrochen.</translation>
    </message>
    <message>
        <source> The pictures taken until then are shown.</source>
        <translation> Die bis dahin gewonnenen Bilder werden gezeigt.</translation>
    </message>
    <message>
        <source>No pictures could be taken from &quot;%1&quot;. Is it a video, and can it be read?</source>
        <translation>Aus „%1“ konnten keine Bilder gewonnen werden. Ist es ein Video, und lässt es sich lesen?</translation>
    </message>
    <message>
        <source>Open a video first.</source>
        <translation>Öffnen Sie zuerst ein Video.</translation>
    </message>
    <message>
        <source>Photo Time error.</source>
        <translation>Fehler bei der Fotozeit.</translation>
    </message>
    <message>
        <source>Start Time error.</source>
        <translation>Fehler bei der Startzeit.</translation>
    </message>
    <message>
        <source>End Time error.</source>
        <translation>Fehler bei der Endzeit.</translation>
    </message>
    <message>
        <source>Live Photo</source>
        <translation>Live Photo</translation>
    </message>
    <message>
        <source>All supported formats</source>
        <translation>Alle unterstützten Formate</translation>
    </message>
    <message>
        <source>All Files(*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Video to Gif / All Video to One File</source>
        <translation>Video zu GIF / Alle Videos in eine Datei</translation>
    </message>
    <message>
        <source>Video To Live Photo{Easy]</source>
        <translation>Video zu Live Photo (einfach)</translation>
    </message>
    <message>
        <source>Video To Live Photo</source>
        <translation>Video zu Live Photo</translation>
    </message>
    <message>
        <source>Converting....</source>
        <translation>Umwandlung läuft ...</translation>
    </message>
    <message>
        <source>%v of %m</source>
        <translation>%v von %m</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Breite</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Höhe</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Add Media File</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Add a file to the list.(Ctrl+O)</source>
        <translation>Eine Datei zur Liste hinzufügen. (Strg+O)</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Remove a file form the list.(Ctrl+R)</source>
        <translation>Eine Datei aus der Liste entfernen. (Strg+R)</translation>
    </message>
    <message>
        <source>Clear All</source>
        <translation>Alle leeren</translation>
    </message>
    <message>
        <source>Clear all the items in the list.(Ctrl+L)</source>
        <translation>Alle Einträge der Liste entfernen. (Strg+L)</translation>
    </message>
    <message>
        <source>Convert Live Photo to GIF</source>
        <translation>In GIF umwandeln</translation>
    </message>
    <message>
        <source>Press the button to start converting.(Ctrl+C)</source>
        <translation>Startet die Umwandlung. (Strg+C)</translation>
    </message>
    <message>
        <source>Convert Live Photo To One</source>
        <translation>Zusammenfügen</translation>
    </message>
    <message>
        <source>Open Video</source>
        <translation>Video öffnen</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>Dauer:</translation>
    </message>
    <message>
        <source>Video to Live Photo</source>
        <translation>Video zu Live Photo</translation>
    </message>
    <message>
        <source>Set Time</source>
        <translation>Zeit setzen</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>End</source>
        <translation>Ende</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>Foto</translation>
    </message>
    <message>
        <source>The video cannot be played: </source>
        <translation>Das Video kann nicht abgespielt werden: </translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Custem output size</source>
        <translation>Eigene Größe</translation>
    </message>
    <message>
        <source>Keep proportions</source>
        <translation>Seitenverhältnis beibehalten</translation>
    </message>
    <message>
        <source>Output Directory:</source>
        <translation>Ausgabeordner:</translation>
    </message>
    <message>
        <source>Browse..</source>
        <translation>Wählen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source> Show output path when done</source>
        <translation> Danach Ordner zeigen</translation>
    </message>
    <message>
        <source>Add File</source>
        <translation>Datei hinzufügen</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Visit Website</source>
        <translation>Website besuchen</translation>
    </message>
    <message>
        <source>E-Mail</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>The photo time, %1 s, lies outside the clip, which runs from %2 to %3 s. Choose a photo time within the clip.</source>
        <translation>Die Fotozeit, %1 s, liegt außerhalb des Clips, der von %2 bis %3 s reicht. Wählen Sie eine Fotozeit innerhalb des Clips.</translation>
    </message>
    <message>
        <source>%1 more</source>
        <translation>%1 weitere</translation>
    </message>
    <message>
        <source>These files are in &quot;%1&quot; already: %2.

Replace them with the new ones, or keep both, the new ones with a number in their names?</source>
        <translation>Diese Dateien liegen bereits in „%1“: %2.

Sollen sie durch die neuen ersetzt werden, oder sollen beide bleiben, die neuen mit einer Nummer im Namen?</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Keep both</source>
        <translation>Beide behalten</translation>
    </message>
    <message>
        <source>Do the same for the rest of this session</source>
        <translation>Für den Rest dieser Sitzung genauso verfahren</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>No preview: &quot;%1&quot; could not be read as a video.</source>
        <translation>Keine Vorschau: „%1“ ließ sich nicht als Video lesen.</translation>
    </message>
    <message>
        <source>Second %1</source>
        <translation>Sekunde %1</translation>
    </message>
    <message>
        <source>Media files</source>
        <translation>Mediendateien</translation>
    </message>
    <message>
        <source>Pictures of the video, one a second</source>
        <translation>Bilder des Videos, eines je Sekunde</translation>
    </message>
    <message>
        <source>Start time</source>
        <translation>Startzeit</translation>
    </message>
    <message>
        <source>End time</source>
        <translation>Endzeit</translation>
    </message>
    <message>
        <source>Photo time</source>
        <translation>Fotozeit</translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot be opened: it is a Motion Photo whose movie cannot be read.</source>
        <translation>„%1“ lässt sich nicht öffnen: Es ist ein Motion Photo, dessen Film sich nicht lesen lässt.</translation>
    </message>
    <message>
        <source>Motion Photo</source>
        <translation>Motion Photo</translation>
    </message>
    <message>
        <source> Also write a Motion Photo (.MP.jpg)</source>
        <translation> Auch ein Motion Photo (.MP.jpg) schreiben</translation>
    </message>
</context>
<context>
    <name>TImage</name>
    <message>
        <source>Cannot load the picture &quot;%1&quot;: %2</source>
        <translation>Das Bild „%1“ kann nicht geladen werden: %2</translation>
    </message>
</context>
<context>
    <name>TMediaPlayer</name>
    <message>
        <source>%1 was not found beside the program</source>
        <translation>%1 wurde nicht neben dem Programm gefunden</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>The player cannot play videos: %1</source>
        <translation>Der Player kann keine Videos abspielen: %1</translation>
    </message>
    <message>
        <source>The file cannot be played.</source>
        <translation>Die Datei kann nicht abgespielt werden.</translation>
    </message>
</context>
<context>
    <name>TfrmPrview</name>
    <message>
        <source>Preview (Click Image)</source>
        <translation>Vorschau (Bild anklicken)</translation>
    </message>
</context>
</TS>
