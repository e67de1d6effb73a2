// make_sample [PATH]: writes a sample user base of 40 users to PATH ("user.bbs" by default), the
// same bytes every time. Names are in Latin and in Cyrillic (code page 866); several numbers are
// written in different forms that give one phone key, so that a run shows matches; a few phone
// fields are empty; the file ends with a partial record, which is not counted.
//
// make_sample --one-key PATH: the scan's worst case instead, 250 users of one key (62,250
// reports); make_sample --distinct-keys PATH: its 250 users with 250 different keys (no report).

#include <cstddef>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "testkit/user_records.h"
#include "userbase/user_base.h"

namespace {

using twin::NameOffset, twin::NameSize, twin::PhoneOffset, twin::PhoneSize;

// Fields the program never reads, filled as the base's own system would.
constexpr std::size_t CityOffset = 36, CitySize = 25;
constexpr std::size_t BirthOffset = 108, BirthSize = 8;
constexpr std::size_t PartialSize = 100;

struct SampleUser {
  std::string_view name;   // UTF-8 here, code page 866 in the file
  std::string_view city;
  std::string_view phone;  // as typed, up to 15 bytes; the rest of the field is NULs
  std::string_view birth;
};

// The phone forms and the keys they give: 123-4567 from "7 095 123-4567", "(095)-123-4567",
// "70951234567" and "123=4567"; 234-5678 from three other prefix forms; "123-45 67" from
// "123-45=67", "123-45-67" and the full-width "7 095 123-45-67"; 345-6789 from "345=6789",
// "3456789" and "7 0953456789"; the empty key from NULs, spaces and a lone prefix. The near
// misses ("8(095)...", "+7 095...", a leading space, "7 095-...") keep keys of their own.
constexpr SampleUser SampleUsers[] = {
    {"Ivan Petrov", "Moscow", "7 095 123-4567", "12/03/71"},
    {"Сергей Владимирович Кузнецов", "Москва", "123-45=67", "01/11/68"},
    {"Nikolai Ivanovich Popov", "St. Petersburg", "7(095)-234-5678", "18/03/44"},
    {"Анна Сергеевна Морозова", "Москва", "345=6789", "23/07/80"},
    {"SysOp", "Moscow", "095-987-6543", "01/01/70"},
    {"Дмитрий Иванович Соколов", "Зеленоград", "(095)-123-4567", "05/05/75"},
    {"Vladimir Petrovich Orlov", "Podolsk", "", "14/02/66"},
    {"Константин Константинопольский, Тула", "Тула", "8(095)123-4567", "30/09/59"},
    {"Anastasia Konstantinovna Voskresensk", "Khimki", "123-45-67", "09/12/82"},
    {"Ольга Павлова", "Люберцы", "7-095-234-5678", "11/06/77"},
    {"Peter Smirnov", "Moscow", "70951234567", "27/10/73"},
    {"Елена Васильевна", "Москва", "               ", "02/02/79"},
    {"Alexei Fedorov", "Tver", "3456789", "16/08/85"},
    {"Григорий Лебедев", "Мытищи", "+7 095 1234567", "21/04/62"},
    {"Boris the Modem Man", "Moscow", "1112233", "07/07/77"},
    {"Наталья Кузнецова", "Королёв", "7 095 123-45-67", "19/01/81"},
    {"Mikhail Volkov", "Dubna", "7 095", "03/03/69"},
    {"Юрий Алексеевич", "Калуга", " 7 095 1234567", "09/03/34"},
    {"Dmitri Menshikov", "Tula", "(095) 234 5678", "08/02/34"},
    {"Светлана Морозова", "Москва", "123=4567", "25/12/84"},
    {"Olga Ivanova", "Moscow", "7(095)4445566", "13/05/78"},
    {"Павел Николаевич Орлов", "Обнинск", "7 0953456789", "28/11/70"},
    {"Yuri Gavrilov", "Kaluga", "0957778899", "09/03/34"},
    {"Андрей Волков", "Москва", "7 095-123-4567", "17/06/72"},
    {"Modem Club Moscow", "Moscow", "12-3456", "04/04/76"},
    {"Татьяна Фёдорова", "Ногинск", "123-456-789", "22/08/83"},
    {"Sergei Korobov", "Zhitomir", "555-123-45-67", "12/01/07"},
    {"Ирина Белова", "Москва", "7095-111-2233", "15/10/74"},
    {"Leonid Usov", "Odessa", "0952223344", "21/03/65"},
    {"Виктор Зайцев", "Ленинград", "2-34-56", "21/06/62"},
    {"Ekaterina Belova", "Moscow", "7 095 987 65 43", "06/09/88"},
    {"Алексей Смирнов", "Москва", "(095)765-4321", "10/10/80"},
    {"Marina Tsvetkova", "Moscow", "7654321", "08/10/92"},
    {"Фёдор Доронин", "Москва", "095 111-22-33", "11/11/21"},
    {"Roman Abramov", "Saratov", "(095)-999-0011", "24/10/66"},
    {"Людмила Гуркина", "Харьков", "7(095)888-7766", "12/11/35"},
    {"Stanislav Lemeshev", "Lviv", "7-095-555-1122", "12/09/21"},
    {"Вера Холодова", "Полтава", "234-56-78", "05/08/93"},
    {"Maxim Gorin", "Nizhny Novgorod", "0953334455", "28/03/68"},
    {"Зоя Космачёва", "Тамбов", "7 095 444-55-66", "13/09/23"},
};

constexpr SampleUser PartialUser = {"Half Written", "Moscow", "1234567", "01/01/99"};

// UTF-8 to code page 866 for ASCII and the Cyrillic letters; nothing else occurs in the table.
bool ToCodePage866(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      continue;
    }
    if ((lead & 0xE0) != 0xC0 || i + 1 >= text.size()) return false;
    unsigned code = (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
    unsigned byte;
    if (code >= 0x410 && code <= 0x43F) byte = 0x80 + (code - 0x410);       // А-Я, а-п
    else if (code >= 0x440 && code <= 0x44F) byte = 0xE0 + (code - 0x440);  // р-я
    else if (code == 0x401) byte = 0xF0;                                    // Ё
    else if (code == 0x451) byte = 0xF1;                                    // ё
    else return false;
    out += static_cast<char>(byte);
  }
  return true;
}

bool PutText(std::string& record, std::size_t offset, std::size_t size, std::string_view text) {
  std::string bytes;
  return ToCodePage866(text, bytes) && twin::testing::PutField(record, offset, size, bytes);
}

bool MakeRecord(const SampleUser& user, std::string& record) {
  record = twin::testing::MakeRecord({}, '\0');
  return PutText(record, NameOffset, NameSize, user.name) &&
         PutText(record, CityOffset, CitySize, user.city) &&
         PutText(record, PhoneOffset, PhoneSize, user.phone) &&
         PutText(record, BirthOffset, BirthSize, user.birth);
}

int Usage() {
  std::fprintf(stderr, "usage: make_sample [PATH]\n"
                       "       make_sample --one-key PATH | --distinct-keys PATH\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && argv[1][0] == '-') {
    const std::string_view kind = argv[1];
    if (argc != 3 || (kind != "--one-key" && kind != "--distinct-keys")) return Usage();
    try {
      twin::testing::WriteUserBase(argv[2], kind == "--one-key" ? twin::testing::OneKeyUsers()
                                                                : twin::testing::DistinctKeyUsers());
    } catch (const std::exception&) {
      std::fprintf(stderr, "make_sample: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc > 2) return Usage();
  const char* path = argc == 2 ? argv[1] : "user.bbs";
  std::string bytes, record;
  for (const SampleUser& user : SampleUsers) {
    if (!MakeRecord(user, record)) {
      std::fprintf(stderr, "make_sample: a field does not fit its record\n");
      return 1;
    }
    bytes += record;
  }
  MakeRecord(PartialUser, record);
  bytes += record.substr(0, PartialSize);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_sample: cannot write %s\n", path);
    return 1;
  }
  std::printf("make_sample: wrote %zu users to %s\n", std::size(SampleUsers), path);
  return 0;
}
