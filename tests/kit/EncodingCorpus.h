/*
 * Builds HTML test pages from a table of languages, each with two UTF-8 sentences and a script, in
 * every available encoding that fits that script. scriptOfEncoding maps an encoding to a script
 * through its script group. textInEncoding rewrites a text into a form an encoding can hold,
 * falling back to combining marks for accents the encoding has no letter for. encodingsFor joins
 * the two over kit::availableStringEncodings, and pagePerEncoding picks one long page per encoding
 * from its results. Every function is inline and keeps no state; Languages is the only shared
 * data.
 */
#pragma once
// A corpus of real sentences, the kind of prose a web page holds, in many
// languages: the pages of the encoding tests are written from it in every
// encoding of the list made for each language's script.

#include "kit/StringEncodings.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

namespace encodingcorpus {

// The script each language is written in, compared with scriptOfEncoding's answer to decide which
// encodings a language is tried in.
enum class Script { Latin, Cyrillic, Greek, Hebrew, Arabic, Thai, Japanese, Chinese, Korean };

// name labels results and EncodedPage; first and second are read with QString::fromUtf8, so they
// must stay valid UTF-8.
struct Language {
    const char* name;
    Script script;
    const char* first;  // two sentences, in UTF-8
    const char* second;
};

// Table order matters to pagePerEncoding, where an earlier language keeps its place on a tie. The
// two Romanian entries differ only in the cedilla or comma-below forms of s and t, so both forms
// are tried against every Latin encoding.
inline const Language Languages[] = {
    {"English", Script::Latin,
     "The city’s new library opens on Monday — readers can borrow books, films and music for free.",
     "Opening hours are 9 a.m. to 8 p.m. every weekday, and the café on the first floor serves coffee until closing."},
    {"French", Script::Latin, "Le musée de la ville rouvrira ses portes après trois mois de travaux.",
     "Dès vendredi, les visiteurs pourront découvrir une exposition consacrée à l'histoire du quartier et à ses façades."},
    {"German", Script::Latin, "Die Stadtbibliothek öffnet ab nächster Woche auch am Sonntag.",
     "Außerdem gibt es für Schüler kostenlose Führungen durch das historische Gebäude."},
    {"Spanish", Script::Latin, "El ayuntamiento anunció ayer la apertura de un nuevo parque en el centro de la ciudad.",
     "Los niños y sus familias podrán disfrutar de más zonas verdes a partir del próximo año."},
    {"Portuguese", Script::Latin, "A prefeitura anunciou a construção de uma nova ponte sobre o rio.",
     "As obras começam em março, e as informações serão publicadas no site da câmara."},
    {"Italian", Script::Latin, "Il comune ha deciso di ampliare la zona pedonale del centro storico.",
     "Più di mille cittadini hanno partecipato alla consultazione, e la proposta è stata approvata."},
    {"Dutch", Script::Latin, "De gemeente opent volgende week een nieuw zwembad in het centrum.",
     "Het café op de eerste verdieping is vanaf maandag geopend, en één kaartje kost vijf euro."},
    {"Danish", Script::Latin, "Kommunen åbner et nyt bibliotek i midtbyen næste måned.",
     "Borgerne kan låne bøger og bruge computerne gratis hele ugen."},
    {"Swedish", Script::Latin, "Kommunen öppnar ett nytt bibliotek i centrum nästa månad.",
     "Besökarna kan låna böcker och använda datorerna utan kostnad."},
    {"Icelandic", Script::Latin, "Borgin opnar nýtt bókasafn í miðbænum í næsta mánuði.",
     "Íbúar geta fengið bækur að láni og notað tölvurnar án endurgjalds."},
    {"Finnish", Script::Latin, "Kaupunki avaa uuden kirjaston keskustaan ensi kuussa.",
     "Asukkaat voivat lainata kirjoja ja käyttää tietokoneita maksutta."},
    {"Polish", Script::Latin, "Nowa linia tramwajowa połączy dworzec z osiedlem na północy miasta.",
     "Prace rozpoczną się wiosną i potrwają około dwóch lat, a koszt wyniesie sto milionów złotych."},
    {"Czech", Script::Latin, "Městská knihovna bude od příštího měsíce otevřena i v sobotu.",
     "Čtenáři si mohou zdarma půjčit knihy, časopisy a také hudební nahrávky."},
    {"Slovak", Script::Latin, "Obyvatelia mesta si môžu od pondelka požičať bicykle na hlavnej stanici.",
     "Služba je počas prvého mesiaca úplne bezplatná."},
    {"Slovenian", Script::Latin, "Mestna občina je sporočila, da bo nova knjižnica odprta prihodnji mesec.",
     "Prebivalci si bodo lahko brezplačno izposojali knjige."},
    {"Croatian", Script::Latin, "Gradsko vijeće odlučilo je izgraditi novi most preko rijeke.",
     "Radovi počinju sljedeće godine, a građani će ih moći pratiti uživo."},
    {"Hungarian", Script::Latin, "A főváros közgyűlése szerdán döntött az új villamosvonal építéséről.",
     "A munkálatok jövő tavasszal kezdődnek, és két évig tartanak."},
    {"Romanian", Script::Latin, "Primăria a anunţat că lucrările la noul pod vor începe în luna martie.",
     "Locuitorii oraşului vor putea traversa râul mult mai uşor după finalizarea proiectului."},
    {"Romanian (comma below)", Script::Latin, "Primăria a anunțat că lucrările la noul pod vor începe în luna martie.",
     "Locuitorii orașului vor putea traversa râul mult mai ușor după finalizarea proiectului."},
    {"Turkish", Script::Latin, "Belediye, şehir merkezinde yeni bir kütüphane açacağını duyurdu.",
     "Öğrenciler hafta içi her gün saat dokuza kadar ücretsiz çalışabilecek."},
    {"Estonian", Script::Latin, "Linnavalitsus teatas, et uus raamatukogu avatakse järgmisel kuul.",
     "Õpilastele on lugemissaal avatud ka nädalavahetustel."},
    {"Lithuanian", Script::Latin, "Miesto savivaldybė paskelbė, kad nauja biblioteka bus atidaryta kitą mėnesį.",
     "Gyventojai galės nemokamai naudotis kompiuteriais ir skaityti knygas."},
    {"Latvian", Script::Latin, "Pilsētas dome paziņoja, ka jaunā bibliotēka tiks atvērta nākamajā mēnesī.",
     "Iedzīvotāji varēs bez maksas lasīt grāmatas un izmantot datorus."},
    {"Vietnamese", Script::Latin, "Thành phố sẽ mở thư viện mới vào tháng tới.",
     "Người dân có thể mượn sách miễn phí và sử dụng máy tính."},
    {"Russian", Script::Cyrillic, "Городская библиотека с понедельника будет работать до девяти часов вечера.",
     "Читатели смогут бесплатно пользоваться компьютерами и интернетом."},
    {"Ukrainian", Script::Cyrillic, "Міська рада ухвалила рішення про будівництво нової школи в центрі міста.",
     "Її відкриття заплановано на вересень, і батьки вже можуть подавати заяви."},
    {"Bulgarian", Script::Cyrillic, "Общината обяви, че ремонтът на централния площад ще приключи до края на годината.",
     "Жителите ще могат да се разхождат по новите алеи още през лятото."},
    {"Serbian", Script::Cyrillic, "Градско веће је одлучило да изгради нови мост преко реке.",
     "Радови почињу следеће године, а грађани ће моћи да их прате уживо."},
    {"Greek", Script::Greek, "Ο δήμος ανακοίνωσε ότι η νέα βιβλιοθήκη θα ανοίξει την άνοιξη.",
     "Άλλες υπηρεσίες θα προσφέρονται δωρεάν στους κατοίκους της πόλης."},
    {"Hebrew", Script::Hebrew, "העירייה הודיעה כי הספרייה החדשה תיפתח בחודש הבא.",
     "התושבים יוכלו לשאול ספרים ללא תשלום ולהשתמש במחשבים."},
    {"Arabic", Script::Arabic, "أعلنت البلدية أن المكتبة الجديدة ستفتح أبوابها الشهر المقبل.",
     "وسيتمكن السكان من استعارة الكتب مجانا واستخدام الحواسيب."},
    {"Thai", Script::Thai, "ห้องสมุดเมืองจะเปิดให้บริการในวันอาทิตย์ตั้งแต่เดือนหน้า",
     "ผู้ใช้สามารถยืมหนังสือและใช้คอมพิวเตอร์ได้ฟรี"},
    {"Japanese", Script::Japanese, "市立図書館は来月から日曜日も開館することになりました。",
     "利用者は無料でパソコンやインターネットを使うことができます。"},
    {"Chinese (simplified)", Script::Chinese, "市图书馆从下个月起星期日也将开放。",
     "读者可以免费使用电脑和上网，还可以参加各种讲座。"},
    {"Chinese (traditional)", Script::Chinese, "市立圖書館從下個月起星期日也將開放。",
     "讀者可以免費使用電腦和上網，還可以參加各種講座。"},
    {"Korean", Script::Korean, "시립 도서관은 다음 달부터 일요일에도 문을 엽니다.",
     "이용자는 무료로 컴퓨터와 인터넷을 사용할 수 있습니다."},
};

// The script an encoding is made for, from its script group; nullopt for the
// Unicode forms, which hold every script.
inline std::optional<Script> scriptOfEncoding(kit::StringEncoding encoding)
{
    // The encoding is first reduced to its core encoding and then to a script group number;
    // several groups share a script: six give Latin, two Cyrillic and two Chinese.
    switch (kit::mostCompatibleMacStringEncoding(kit::coreStringEncoding(encoding))) {
    case 0x00: case 0x1D: case 0x1E: case 0x23: case 0x25: case 0x26:
        return Script::Latin;
    case 0x07: case 0x98:
        return Script::Cyrillic;
    case 0x06:
        return Script::Greek;
    case 0x05:
        return Script::Hebrew;
    case 0x04:
        return Script::Arabic;
    case 0x15:
        return Script::Thai;
    case 0x01:
        return Script::Japanese;
    case 0x02: case 0x19:
        return Script::Chinese;
    case 0x03:
        return Script::Korean;
    default:
        // Any group not listed here gives nullopt, and encodingsFor then tries every language in
        // that encoding.
        return std::nullopt;
    }
}

// A long page: the two sentences in simple markup.
inline QString longPage(const Language& language)
{
    // The two-argument arg substitutes %1 and %2 in a single pass, so a percent sign inside a
    // sentence is not itself replaced.
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<body>\n<p>%1</p>\n<p>%2</p>\n</body>\n</html>\n")
        .arg(QString::fromUtf8(language.first), QString::fromUtf8(language.second));
}

// A short page: about forty characters of the first sentence, cut between words
// where the language has spaces, never before a combining mark.
inline QString shortPage(const Language& language)
{
    const QString sentence = QString::fromUtf8(language.first);
    // The limit counts UTF-16 code units, not user-visible characters.
    constexpr qsizetype Length = 40;
    if (sentence.size() <= Length)
        return sentence;
    // The backward search starts at index 40 itself. If the last space before that is at 35, cut
    // is 35 and the page ends just before that space.
    qsizetype cut = sentence.lastIndexOf(QLatin1Char(' '), Length);
    // With no space at all (lastIndexOf gives -1, as in Thai or Japanese) or one before index 20,
    // the cut falls back to a hard 40.
    if (cut < Length / 2)
        cut = Length;
    // Moving forward over marks keeps a base letter together with its combining marks, so the page
    // can run a few units past 40; the size check stops at the sentence's end.
    while (cut < sentence.size() && sentence.at(cut).isMark())
        ++cut;
    return sentence.left(cut);
}

// The text as an encoding writes it: whole, or with the accents it has no letter
// for as combining marks (Vietnamese in its Windows code page); nullopt when the
// encoding cannot hold it.
inline std::optional<QString> textInEncoding(const QString& text, kit::StringEncoding encoding)
{
    // If the whole text encodes, it is returned unchanged, and the per-character rewrite below is
    // skipped.
    if (kit::canEncodeString(text, encoding))
        return text;
    QString written;
    // Each QChar that encodes alone is copied as is; only the others are decomposed.
    for (QChar c : text) {
        if (kit::canEncodeString(QString(c), encoding)) {
            written += c;
            continue;
        }
        // The letter with its first accent, then the others as marks.
        const QString parts = QString(c).normalized(QString::NormalizationForm_D);
        QString head = parts.left(2).normalized(QString::NormalizationForm_C);
        // The size check accepts the head only when the base and first accent compose into one
        // letter. An unaccented character that failed above decomposes to itself and fails both
        // branches, giving nullopt.
        if (head.size() == 1 && kit::canEncodeString(head + parts.mid(2), encoding))
            written += head + parts.mid(2);
        else if (kit::canEncodeString(parts, encoding))
            written += parts;
        else
            return std::nullopt;
    }
    return written;
}

// Every encoding of the list that is made for the language's script (or is a
// Unicode form) and holds the text, with the text as it writes it.
inline QList<std::pair<kit::StringEncoding, QString>> encodingsFor(const Language& language, const QString& text)
{
    QList<std::pair<kit::StringEncoding, QString>> result;
    // Encodings whose script is known and differs from the language's are skipped; those with no
    // script are tried for every language.
    for (kit::StringEncoding encoding : kit::availableStringEncodings()) {
        const std::optional<Script> script = scriptOfEncoding(encoding);
        if (script && *script != language.script)
            continue;
        // Results keep the order of the available list, and each encoding is paired with its own
        // rewritten text, which can differ from the input.
        if (std::optional<QString> written = textInEncoding(text, encoding))
            result.append({encoding, *written});
    }
    return result;
}

// One chosen page. language points at a name literal in Languages, which has static storage, so
// the pointer stays valid.
struct EncodedPage {
    kit::StringEncoding encoding;
    QString text; // as the encoding writes it
    const char* language;
};

// For every encoding of the list, the long page of its script with the most
// characters beyond ASCII.
inline QList<EncodedPage> pagePerEncoding()
{
    QList<EncodedPage> pages;
    // Counts UTF-16 units at or above 0x80 in the written text, so the combining marks added by
    // textInEncoding raise the count too.
    auto beyondAscii = [](const QString& t) { return std::count_if(t.begin(), t.end(), [](QChar c) { return c.unicode() >= 0x80; }); };
    // For each encoding, every language's page is rebuilt and encodingsFor walks the whole list
    // again; only the pairs for the current encoding are kept.
    for (kit::StringEncoding encoding : kit::availableStringEncodings()) {
        std::optional<EncodedPage> best;
        for (const Language& language : Languages) {
            for (const auto& [e, written] : encodingsFor(language, longPage(language))) {
                // The strict comparison keeps the earlier language on a tie. If two languages both
                // give 30 units beyond ASCII, the one first in Languages stays.
                if (e == encoding && (!best || beyondAscii(written) > beyondAscii(best->text)))
                    best = EncodedPage{encoding, written, language.name};
            }
        }
        // An encoding that no language's page fits is left out, so the result can be shorter than
        // the list of available encodings.
        if (best)
            pages << *best;
    }
    return pages;
}

} // namespace encodingcorpus
