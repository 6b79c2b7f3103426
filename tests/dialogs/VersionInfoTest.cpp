// The version-record readers: the record that the build binds into a program,
// and files that hold none, are cut short or are damaged.

#include "VersionInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <elf.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

using namespace mero;

namespace {

// The strings looked up below "StringFileInfo\040704E4\". Their spelling must match the keys of
// the map in ownRecord(), where at() throws for a name it does not have, although the lookup
// itself ignores letter case.
const char* const kKeys[] = {"CompanyName",    "FileDescription", "FileVersion",      "InternalName",
                             "LegalCopyright", "LegalTradeMarks", "OriginalFilename", "ProductName",
                             "ProductVersion", "Comments"};

// Encodes the name as the file system expects it, since the readers take a std::string and not a
// QString.
std::string Path(const QString& file)
{
    return QFile::encodeName(file).toStdString();
}

// A file that cannot be opened gives an empty array, so callers check the size before they rely on
// the bytes.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Returns the full path, or an empty string if opening or writing failed. The QFile is closed on
// return, so the bytes are written out before a reader opens the path. The directory must outlive
// the use of the path, as it deletes its files.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// The whole record of a file, or an empty array when it has none.
std::vector<char> ReadRecord(const std::string& path)
{
    // The readers work in two steps: the size first, then the copy into a buffer of that size.
    // Size 0 means no record, and the second call is then not made.
    const auto size = GetFileVersionInfoSizeA(path);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoA(path, size, block.data()))
        return {};
    return block;
}

// A found value is a view into the block, not a copy, and must begin and end within it. An empty
// value may stand right at the end. The block has to outlive its values.
bool Inside(std::span<const char> block, std::string_view value)
{
    return value.data() >= block.data() && value.data() + value.size() <= block.data() + block.size();
}

// The same seed gives the same bytes on every run, so a failing row can be repeated.
QByteArray RandomBytes(quint32 seed, qsizetype size)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (auto& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// A minimal ELF file written by hand: the header, the record section, the
// section-name table and three section headers (null, record, names). Tests
// break one field at a time.
struct ElfImage
{
    // The fields of a section header that the tests need, wide enough for both ELF classes.
    // write() narrows them to the field types of the 32-bit headers.
    struct Section
    {
        std::uint32_t name = 0;
        std::uint32_t type = SHT_NULL;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint32_t link = 0;
    };

    // Selects the structures that are really written, while elfClass is only what the file claims.
    // They are separate so that a test can make the claim false.
    bool is64 = true;
    unsigned char elfClass = ELFCLASS64;
    // The structures are copied as they lie in memory, so an honest file states the byte order of
    // the machine running the test.
    unsigned char byteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    // What the header says ...
    std::uint64_t shoff = 0;
    // Entry size as stated in the header; stride below is the distance at which entries are
    // written. Changing only one of the two makes the header lie.
    std::uint16_t shentsize = 0;
    // ... and where the section headers really are.
    std::uint64_t tableOffset = 0;
    std::uint64_t stride = 0;
    // Also a claim: the number of headers written comes from sections.size().
    std::uint16_t shnum = 3;
    std::uint16_t shstrndx = 2;
    QByteArray record;
    // The length is given because the literal contains zero bytes. ".mero_version" starts at 1 and
    // its terminator is byte 14; ".shstrtab" starts at 15, and with the last zero byte that makes
    // 25.
    QByteArray names = QByteArray("\0.mero_version\0.shstrtab\0", 25);
    std::vector<Section> sections;

    // Room for the larger header: Elf64_Ehdr takes 64 bytes and Elf32_Ehdr 52, so the record
    // starts at the same place in both classes.
    static constexpr std::uint64_t kRecordOffset = 64;

    // Lays the parts out without gaps: header, record, names, section headers. A record of 100
    // bytes puts the names at 164 and the headers at 189. Offsets are computed only here, so a
    // mutation that changes the length of the record must build the image anew.
    ElfImage(bool sixtyFour, const QByteArray& recordBytes)
        : is64(sixtyFour), elfClass(sixtyFour ? ELFCLASS64 : ELFCLASS32),
          shentsize(sixtyFour ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr)), record(recordBytes)
    {
        const std::uint64_t namesOffset = kRecordOffset + std::uint64_t(record.size());
        // Both start out equal. A mutation of shoff moves only what the header says, not the table
        // itself.
        shoff = tableOffset = namesOffset + std::uint64_t(names.size());
        stride = shentsize;
        // The names are given as offsets into the name table, 1 and 15. Section 0 is the null
        // section that ELF requires.
        sections = {Section{}, Section{1, SHT_PROGBITS, kRecordOffset, std::uint64_t(record.size()), 0},
                    Section{15, SHT_STRTAB, namesOffset, std::uint64_t(names.size()), 0}};
    }

    // Builds the file from the current fields, so mutations have to be applied before this call.
    QByteArray bytes() const
    {
        return is64 ? write<Elf64_Ehdr, Elf64_Shdr>() : write<Elf32_Ehdr, Elf32_Shdr>();
    }

private:
    template <typename T> static void put(QByteArray& out, std::uint64_t offset, const T& value)
    {
        // Grows the array with zero bytes when the value reaches past its end. memcpy is used
        // because the section headers may start at an address not aligned for their type.
        if (out.size() < qsizetype(offset + sizeof value))
            out.resize(qsizetype(offset + sizeof value), '\0');
        std::memcpy(out.data() + offset, &value, sizeof value);
    }

    template <typename Ehdr, typename Shdr> QByteArray write() const
    {
        using Addr = decltype(Shdr{}.sh_offset);
        using Size = decltype(Shdr{}.sh_size);
        Ehdr ehdr{};
        std::memcpy(ehdr.e_ident, ELFMAG, SELFMAG);
        ehdr.e_ident[EI_CLASS] = elfClass;
        ehdr.e_ident[EI_DATA] = byteOrder;
        ehdr.e_ident[EI_VERSION] = EV_CURRENT;
        ehdr.e_type = ET_EXEC;
        ehdr.e_version = EV_CURRENT;
        ehdr.e_ehsize = sizeof(Ehdr);
        ehdr.e_shoff = decltype(ehdr.e_shoff)(shoff);
        ehdr.e_shentsize = shentsize;
        ehdr.e_shnum = shnum;
        ehdr.e_shstrndx = shstrndx;

        // Exactly 64 bytes before anything is appended, so the record lands at kRecordOffset. The
        // 32-bit header leaves the last 12 of them zero.
        QByteArray out(qsizetype(kRecordOffset), '\0');
        put(out, 0, ehdr);
        out.append(record);
        out.append(names);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            Shdr shdr{};
            shdr.sh_name = sections[i].name;
            shdr.sh_type = sections[i].type;
            // Narrowed to the field of the class being written, 32 bits wide in an Elf32_Shdr.
            shdr.sh_offset = Addr(sections[i].offset);
            shdr.sh_size = Size(sections[i].size);
            shdr.sh_link = sections[i].link;
            put(out, tableOffset + i * stride, shdr);
        }
        // With a stride larger than a header, the last entry lacks its padding. Three 32-bit
        // headers of 40 bytes at a stride of 48 end at 136, but the header promises 144. max()
        // keeps the array from shrinking.
        out.resize(std::max(out.size(), qsizetype(tableOffset + sections.size() * stride)), '\0');
        return out;
    }
};

using Mutation = std::function<void(ElfImage&)>;

} // namespace

// The rows of handBuiltElf_data() carry a function as a column, which QTest can store only as a
// declared meta type.
Q_DECLARE_METATYPE(Mutation)

class VersionInfoTest : public QObject
{
    Q_OBJECT

private:
    // The whole record of the fixture program, read once by initTestCase() and then left
    // unchanged. handBuiltElf() wraps it in new files, and queryStaysInsideBlock() cuts and
    // damages copies of it.
    QByteArray m_fullRecord;

private Q_SLOTS:
    void initTestCase();
    void ownRecord_data();
    void ownRecord();
    void queryValue_data();
    void queryValue();
    void numericVersions_data();
    void numericVersions();
    void noVersionInformation_data();
    void noVersionInformation();
    void handBuiltElf_data();
    void handBuiltElf();
    void damagedFileStaysInBounds();
    void queryStaysInsideBlock();
    void exeNameIsTheRunningProgram();
};

// QTest runs no test function if this one fails, so the others may rely on m_fullRecord being
// filled.
void VersionInfoTest::initTestCase()
{
    const auto block = ReadRecord(MERO_VERSION_FIXTURE_FULL);
    QVERIFY2(!block.empty(), "the fixture program carries no version record");
    m_fullRecord = QByteArray(block.data(), qsizetype(block.size()));
}

// The program's record holds all ten keys with their values.
void VersionInfoTest::ownRecord_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("program built with the record") << QString(MERO_VERSION_FIXTURE_FULL);
#ifdef MERO_PROGRAM
    // This row exists only if the build names the program, and ownRecord() skips it if the file
    // has not been built.
    QTest::newRow("the console program") << QString(MERO_PROGRAM);
#endif
}

void VersionInfoTest::ownRecord()
{
    QFETCH(QString, path);
    if (!QFileInfo::exists(path))
        QSKIP("the program is not built");
    const auto block = ReadRecord(Path(path));
    QVERIFY(!block.empty());
    // An empty value is not a missing one: the lookup must succeed for "Comments" and give an
    // empty text.
    const std::map<std::string, std::string> expected = {{"CompanyName", "Vorn"},     {"FileDescription", ""},
                                                         {"FileVersion", "1.5.1.0"},  {"InternalName", ""},
                                                         {"LegalCopyright", "Vorn"},  {"LegalTradeMarks", ""},
                                                         {"OriginalFilename", ""},    {"ProductName", "MERO"},
                                                         {"ProductVersion", "1.5.1"}, {"Comments", ""}};
    for (const char* key : kKeys) {
        std::string_view value;
        QVERIFY2(VerQueryValueA(block, std::string("StringFileInfo\\040704E4\\") + key, value), key);
        QCOMPARE(std::string(value), expected.at(key));
    }
    // The path "\" asks for the numeric versions and has an overload of its own. Numbers have four
    // parts, so the text "1.5.1" stands here as 1, 5, 1, 0.
    FixedFileInfo info;
    QVERIFY(VerQueryValueA(block, "\\", info));
    QCOMPARE(info.fileVersion, (std::array<std::uint16_t, 4>{1, 5, 1, 0}));
    QCOMPARE(info.productVersion, (std::array<std::uint16_t, 4>{1, 5, 1, 0}));
}

// Backslashes are doubled only for C++; the path has single ones. A path has to name the root, the
// table and one whole key. Fewer or more parts find nothing.
void VersionInfoTest::queryValue_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("subBlock");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");

    const QString full = MERO_VERSION_FIXTURE_FULL;
    QTest::newRow("empty value") << full << "StringFileInfo\\040704E4\\Comments" << true << "";
    // Root, table and key are each written in another case here, so none of the three may be
    // compared exactly.
    QTest::newRow("other letter case")
        << full << "stringfileinfo\\040704e4\\PRODUCTVERSION" << true << "1.5.1";
    QTest::newRow("leading backslash") << full << "\\StringFileInfo\\040704E4\\ProductName" << true << "MERO";
    QTest::newRow("unknown key") << full << "StringFileInfo\\040704E4\\PrivateBuild" << false << "";
    // "Product" begins both "ProductName" and "ProductVersion", and a comparison that stops at the
    // shorter length would find one of them.
    QTest::newRow("key is a prefix") << full << "StringFileInfo\\040704E4\\Product" << false << "";
    QTest::newRow("other table") << full << "StringFileInfo\\040904B0\\CompanyName" << false << "";
    QTest::newRow("no key") << full << "StringFileInfo\\040704E4" << false << "";
    QTest::newRow("empty key") << full << "StringFileInfo\\040704E4\\" << false << "";
    QTest::newRow("below a value") << full << "StringFileInfo\\040704E4\\ProductName\\x" << false << "";
    QTest::newRow("other root") << full << "VarFileInfo\\Translation" << false << "";
    QTest::newRow("empty path") << full << "" << false << "";

    // A key that the build did not set is absent, unlike "Comments" above, which is present and
    // empty.
    const QString only = MERO_VERSION_FIXTURE_PRODUCT_ONLY;
    QTest::newRow("only product version: present")
        << only << "StringFileInfo\\040704E4\\ProductVersion" << true << "1.5.1";
    QTest::newRow("only product version: absent")
        << only << "StringFileInfo\\040704E4\\CompanyName" << false << "";

    // The lookup does not fall back to another table: the company name is there, but only under
    // the table that holds it.
    const QString foreign = MERO_VERSION_FIXTURE_FOREIGN_TABLE;
    QTest::newRow("foreign table: German table")
        << foreign << "StringFileInfo\\040704E4\\CompanyName" << false << "";
    QTest::newRow("foreign table: its own table")
        << foreign << "StringFileInfo\\040904B0\\CompanyName" << true << "Someone Else";
    QTest::newRow("value with spaces")
        << QString(MERO_VERSION_FIXTURE_SHUFFLED) << "StringFileInfo\\040704E4\\Comments" << true
        << "last but listed last";
}

void VersionInfoTest::queryValue()
{
    QFETCH(QString, path);
    QFETCH(QString, subBlock);
    QFETCH(bool, found);
    QFETCH(QString, value);

    const auto block = ReadRecord(Path(path));
    QVERIFY(!block.empty());
    // A start value, so that the empty text expected for "Comments" can only come from the lookup.
    // Where nothing is found, the text is not looked at.
    std::string_view text = "untouched";
    QCOMPARE(VerQueryValueA(block, subBlock.toStdString(), text), found);
    if (found) {
        QCOMPARE(QString::fromStdString(std::string(text)), value);
        QVERIFY(Inside(block, text));
    }
}

void VersionInfoTest::numericVersions_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("subBlock");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("fileVersion");
    QTest::addColumn<QString>("productVersion");
    QTest::newRow("only product version")
        << QString(MERO_VERSION_FIXTURE_PRODUCT_ONLY) << "\\" << true << "0.0.0.0"
        << "1.5.1.0";
    QTest::newRow("two-part version") << QString(MERO_VERSION_FIXTURE_SHUFFLED) << "\\" << true << "0.0.0.0"
                                      << "2.0.0.0";
    QTest::newRow("not the root") << QString(MERO_VERSION_FIXTURE_FULL) << "\\StringFileInfo" << false << ""
                                  << "";
}

void VersionInfoTest::numericVersions()
{
    QFETCH(QString, path);
    QFETCH(QString, subBlock);
    QFETCH(bool, found);
    QFETCH(QString, fileVersion);
    QFETCH(QString, productVersion);

    const auto block = ReadRecord(Path(path));
    FixedFileInfo info;
    QCOMPARE(VerQueryValueA(block, subBlock.toStdString(), info), found);
    if (!found)
        return;
    // Written out as text so that a failed comparison shows the four numbers.
    const auto text = [](const std::array<std::uint16_t, 4>& v) {
        return QString("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
    };
    QCOMPARE(text(info.fileVersion), fileVersion);
    QCOMPARE(text(info.productVersion), productVersion);
}

// Files without a record, and files that cannot hold one any more, report size
// 0 and cannot be read.
void VersionInfoTest::noVersionInformation_data()
{
    QTest::addColumn<QByteArray>("content"); // written to a file, unless path is set
    // The code tells the rows apart by "<write>": such a row gets its content written to a
    // temporary file, and the others use the path as it stands.
    QTest::addColumn<QString>("path");

    const QByteArray program = ReadAll(MERO_VERSION_FIXTURE_FULL);
    // The rows below cut the program after 16 and 64 bytes. The check ensures that those really
    // are cuts, and that the fixture could be read.
    QVERIFY(program.size() > 1024);
    QByteArray elfThenNoise = RandomBytes(7, 8192);
    // The first 16 bytes are genuine, so the reader gets past the identification and meets noise
    // in the fields that follow, such as offsets and counts.
    std::memcpy(elfThenNoise.data(), program.constData(), EI_NIDENT);

    QTest::newRow("program without a record") << QByteArray() << QString(MERO_VERSION_FIXTURE_NONE);
    // The test program itself is built without a record, which also checks that the fixture's
    // record is not found by mistake.
    QTest::newRow("this test program") << QByteArray() << QString::fromStdString(ExeName());
    QTest::newRow("missing file") << QByteArray() << "/nonexistent/mero";
    QTest::newRow("directory") << QByteArray() << QDir::tempPath();
    QTest::newRow("empty path") << QByteArray() << "";
    QTest::newRow("empty file") << QByteArray() << "<write>";
    QTest::newRow("text file") << QByteArray("CompanyName=Vorn\nProductVersion=1.5.1\n") << "<write>";
    QTest::newRow("random bytes") << RandomBytes(1, 8192) << "<write>";
    QTest::newRow("ELF identification, then noise") << elfThenNoise << "<write>";
    QTest::newRow("cut after the identification") << program.left(EI_NIDENT) << "<write>";
    // Here the ELF header is complete, but the section headers it points to are gone.
    QTest::newRow("cut after the header") << program.left(64) << "<write>";
    QTest::newRow("cut in half") << program.left(program.size() / 2) << "<write>";
    // The section headers stand at the end of the file, so one missing byte leaves the table
    // incomplete.
    QTest::newRow("one byte short") << program.left(program.size() - 1) << "<write>";
}

void VersionInfoTest::noVersionInformation()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, path);
    QTemporaryDir dir;
    if (path == "<write>")
        path = WriteFile(dir, "program", content);
    QVERIFY(path != "<write>");

    QCOMPARE(GetFileVersionInfoSizeA(Path(path)), 0u);
    // A real buffer with room in it, so the refusal has to come from the file and not from a size
    // of 0.
    std::vector<char> buffer(256, 'x');
    QVERIFY(!GetFileVersionInfoA(Path(path), std::uint32_t(buffer.size()), buffer.data()));
}

// Each row takes an intact image and changes what its name says; "found" tells whether the record
// must still be read. The first rows are unusual but valid, the others break one rule of the
// format or of the record.
void VersionInfoTest::handBuiltElf_data()
{
    QTest::addColumn<bool>("is64");
    QTest::addColumn<Mutation>("mutation");
    QTest::addColumn<bool>("found");

    const auto none = [](ElfImage&) {};
    QTest::newRow("64-bit") << true << Mutation(none) << true;
    QTest::newRow("32-bit") << false << Mutation(none) << true;
    // ELF's way of storing large numbers: a count of 0 in the header refers to the size field of
    // section 0, and SHN_XINDEX refers to its link field for the index of the name table.
    QTest::newRow("section count and name table in section 0") << true << Mutation([](ElfImage& e) {
        e.shnum = 0;
        e.shstrndx = SHN_XINDEX;
        e.sections[0].size = 3;
        e.sections[0].link = 2;
    }) << true;
    QTest::newRow("padded section") << true << Mutation([](ElfImage& e) {
        e.record.append(QByteArray(40, '\0'));
        // Built anew because the longer record moves the names and the headers. handBuiltElf()
        // still expects the size without the 40 zero bytes, so the record's own length counts and
        // not that of the section.
        e = ElfImage(true, e.record);
    }) << true;
    QTest::newRow("larger header entries") << false << Mutation([](ElfImage& e) {
        // Changed together with the stride, so the header tells the truth: entries of 48 bytes
        // instead of 40. A reader must step by the stated size, not by that of its structure.
        e.shentsize += 8;
        e.stride += 8;
    }) << true;

    QTest::newRow("name is longer") << true << Mutation([](ElfImage& e) {
        // ".mero_versions" begins with the wanted name, so only a comparison up to the terminator
        // tells them apart. The table is one byte longer than planned and overlaps the null
        // section header, whose first byte is zero as well.
        e.names = QByteArray("\0.mero_versions\0.shstrtab\0", 26);
        e.sections[2].size = 26;
    }) << false;
    // The terminator of ".mero_version" is byte 14. A table of 14 bytes ends just before it, and
    // the name may not be read on beyond the table.
    QTest::newRow("name runs off the name table")
        << true << Mutation([](ElfImage& e) { e.sections[2].size = 14; }) << false;
    QTest::newRow("name offset past the name table")
        << true << Mutation([](ElfImage& e) { e.sections[1].name = 1000; }) << false;
    QTest::newRow("name table outside the file")
        << true << Mutation([](ElfImage& e) { e.sections[2].offset = 1u << 30; }) << false;
    // With three sections the valid numbers are 0 to 2, so 3 is the first one outside.
    QTest::newRow("name table index out of range")
        << true << Mutation([](ElfImage& e) { e.shstrndx = 3; }) << false;
    QTest::newRow("section outside the file")
        << true << Mutation([](ElfImage& e) { e.sections[1].offset = 1u << 30; }) << false;
    // The size is 2^64 - 9. Added to the offset of 64 it wraps round to 55, which looks like a
    // place inside the file, so comparing the plain sum with the file size would accept it.
    QTest::newRow("section size wraps around")
        << true << Mutation([](ElfImage& e) { e.sections[1].size = ~std::uint64_t(0) - 8; }) << false;
    // After the record come only 25 bytes of names and three headers of 40 bytes, so 4096 more
    // bytes run past the end.
    QTest::newRow("32-bit section past the end")
        << false << Mutation([](ElfImage& e) { e.sections[1].size += 4096; }) << false;
    // A section of this type takes up no space in the file. Its offset and size still point at the
    // record, but may not be used.
    QTest::newRow("section without content")
        << true << Mutation([](ElfImage& e) { e.sections[1].type = SHT_NOBITS; }) << false;
    QTest::newRow("section shorter than the record header")
        << true << Mutation([](ElfImage& e) { e.sections[1].size = 16; }) << false;
    QTest::newRow("record larger than its section") << true << Mutation([](ElfImage& e) {
        // The record keeps its own length at byte 8. One more than the section holds is already
        // too much.
        const std::uint32_t size = std::uint32_t(e.record.size()) + 1;
        std::memcpy(e.record.data() + 8, &size, sizeof size);
    }) << false;
    QTest::newRow("wrong record magic") << true << Mutation([](ElfImage& e) { e.record[0] = 'X'; }) << false;
    QTest::newRow("unknown record format")
        << true << Mutation([](ElfImage& e) { e.record[12] = 2; }) << false;
    // In ELF an offset of 0 means that there is no section header table.
    QTest::newRow("no section headers") << true << Mutation([](ElfImage& e) { e.shoff = 0; }) << false;
    QTest::newRow("section headers past the end")
        << true << Mutation([](ElfImage& e) { e.shoff += 1u << 20; }) << false;
    QTest::newRow("more sections than the file holds")
        << true << Mutation([](ElfImage& e) { e.shnum = 4000; }) << false;
    // The headers still stand 64 bytes apart, but the file claims 63, less than an Elf64_Shdr
    // needs.
    QTest::newRow("header entries too small")
        << true << Mutation([](ElfImage& e) { e.shentsize -= 1; }) << false;
    QTest::newRow("foreign byte order") << true << Mutation([](ElfImage& e) {
        // Only the identification changes; the numbers stay in the order of this machine. The file
        // is refused for what it states.
        e.byteOrder = e.byteOrder == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
    }) << false;
    QTest::newRow("unknown class") << true << Mutation([](ElfImage& e) { e.elfClass = 3; }) << false;
}

void VersionInfoTest::handBuiltElf()
{
    QFETCH(bool, is64);
    QFETCH(Mutation, mutation);
    QFETCH(bool, found);

    ElfImage image(is64, m_fullRecord);
    // Has to happen between building the image and bytes(), which turns the fields into the file.
    mutation(image);
    QTemporaryDir dir;
    const std::string path = Path(WriteFile(dir, "program", image.bytes()));

    const auto size = GetFileVersionInfoSizeA(path);
    // Size 0 is how the reader reports that there is no usable record, so no further call is
    // needed for the rows that find nothing.
    QCOMPARE(size != 0, found);
    if (!found)
        return;
    // The length of the record itself, even where its section is padded.
    QCOMPARE(size, std::uint32_t(m_fullRecord.size()));
    const auto block = ReadRecord(path);
    std::string_view value;
    QVERIFY(VerQueryValueA(block, "StringFileInfo\\040704E4\\ProductVersion", value));
    QCOMPARE(std::string(value), std::string("1.5.1"));
}

// The program's file with random bytes written over its headers and its end
// (where the section headers are): whatever the readers make of it, they stay
// inside the file and the block.
void VersionInfoTest::damagedFileStaysInBounds()
{
    const QByteArray program = ReadAll(MERO_VERSION_FIXTURE_FULL);
    QVERIFY(!program.isEmpty());
    QTemporaryDir dir;
    // A fixed seed, so that every run damages the same bytes and a failing round can be found
    // again.
    QRandomGenerator random(2024);
    for (int round = 0; round < 300; ++round) {
        // Each round starts from the intact program, so damage does not add up over the rounds.
        QByteArray damaged = program;
        const int changes = 1 + int(random.bounded(8));
        for (int i = 0; i < changes; ++i) {
            const bool atEnd = random.bounded(2) == 1;
            const qsizetype window = std::min<qsizetype>(4096, damaged.size());
            // Hits the ELF header in the first 64 bytes or the last 4096 bytes. bounded(n) gives 0
            // to n - 1: in a file of 10000 bytes the end window covers positions 5904 to 9999.
            const qsizetype at = atEnd ? damaged.size() - 1 - qsizetype(random.bounded(quint32(window)))
                                       : qsizetype(random.bounded(64));
            damaged[at] = char(random.bounded(256));
        }
        const std::string path = Path(WriteFile(dir, QString("damaged%1").arg(round), damaged));
        const auto size = GetFileVersionInfoSizeA(path);
        // Size 0 is a correct answer for a damaged file, and a number is one as long as it fits
        // into the file. A larger one would also make the buffer below needlessly huge.
        QVERIFY(size <= std::uint64_t(damaged.size()));
        if (size == 0)
            continue;
        std::vector<char> block(size);
        // The reader may still refuse the file at this second step; that is no failure of the
        // test.
        if (!GetFileVersionInfoA(path, size, block.data()))
            continue;
        for (const char* key : kKeys) {
            std::string_view value;
            // Damage may change or hide a value, so neither its text nor its presence is checked,
            // only its place.
            if (VerQueryValueA(block, std::string("StringFileInfo\\040704E4\\") + key, value))
                QVERIFY(Inside(block, value));
        }
    }
}

// A block cut short or damaged gives only values that lie wholly inside it;
// a value found in a shortened block is the value of the whole one.
void VersionInfoTest::queryStaysInsideBlock()
{
    const auto query = [](std::span<const char> block, const char* key, std::string_view& value) {
        return VerQueryValueA(block, std::string("StringFileInfo\\040704E4\\") + key, value);
    };
    for (qsizetype length = 0; length <= m_fullRecord.size(); ++length) {
        // A vector of exactly this length and not a view of the whole record, so the bytes that
        // were cut off do not lie behind the block. Length 0 is included.
        const std::vector<char> block(m_fullRecord.begin(), m_fullRecord.begin() + length);
        for (const char* key : kKeys) {
            std::string_view whole;
            std::string_view part;
            // The whole record must always give the value; it is what the shortened block is
            // measured against.
            QVERIFY(query(std::span(m_fullRecord.constData(), std::size_t(m_fullRecord.size())), key, whole));
            if (query(block, key, part)) {
                QVERIFY(Inside(block, part));
                QCOMPARE(part, whole);
            } else {
                // Not finding a key is allowed only while something is cut off. At full length all
                // ten have to be there.
                QVERIFY2(length < m_fullRecord.size(), key);
            }
        }
    }

    QRandomGenerator random(99);
    for (int round = 0; round < 2000; ++round) {
        std::vector<char> block(m_fullRecord.begin(), m_fullRecord.end());
        // One byte anywhere in the record, including its header and lengths. This reaches the
        // lookup directly, without the file checks that come first in damagedFileStaysInBounds().
        block[random.bounded(quint32(block.size()))] = char(random.bounded(256));
        for (const char* key : kKeys) {
            std::string_view value;
            // The changed byte may be part of the value, so the text is not compared here as it
            // was for the shortened blocks.
            if (query(block, key, value))
                QVERIFY(Inside(block, value));
        }
        FixedFileInfo info;
        // The result is not looked at, since both answers are possible. The call only has to cope
        // with the damaged block.
        VerQueryValueA(block, "\\", info);
    }
}

void VersionInfoTest::exeNameIsTheRunningProgram()
{
    const QFileInfo exe(QString::fromStdString(ExeName()));
    QVERIFY(exe.isAbsolute());
    // Both sides are resolved to canonical paths, so a symbolic link on the way to the program
    // does not make them differ.
    QCOMPARE(exe.canonicalFilePath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
}

// No window is opened here, so a QCoreApplication is enough. One is needed all the same, because
// applicationFilePath() relies on it.
QTEST_GUILESS_MAIN(VersionInfoTest)
#include "VersionInfoTest.moc"
