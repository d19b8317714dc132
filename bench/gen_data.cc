// Writes a benchmark data set: NOMYX.CFG and NOMYX.DAT with a given number of
// lines, 18 products, CR LF line ends. The same arguments always give the same
// bytes: the random numbers come from a fixed seed and a generator of our own.
//
//   nomyx_gen_data DIRECTORY [LINES]
//
// Each line names one virus. A family is drawn for it (Zipf-like weights over
// a list of family names, with two families at fixed shares: Zbot on about one
// line in ten, Kelihos on about one in six thousand), and every product writes
// its own name for it in that product's style, or a generic name, or nothing.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint64_t g_state = 0x6e6f6d7978ULL;  // fixed seed

uint64_t next_random() {  // splitmix64
  uint64_t z = (g_state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// 0 <= result < n.
unsigned below(unsigned n) {
  return static_cast<unsigned>((next_random() >> 32) * n >> 32);
}

bool chance(double p) {
  return (next_random() >> 11) * (1.0 / 9007199254740992.0) < p;
}

const char* pick(const std::vector<const char*>& list) {
  return list[below(static_cast<unsigned>(list.size()))];
}

const std::vector<const char*> kProducts = {
    "Avast",  "AVG",       "Avira",    "BitDefender", "ClamAV",   "DrWeb",
    "ESET",   "F-Secure",  "Fortinet", "GData",       "Ikarus",   "Kaspersky",
    "McAfee", "Microsoft", "Panda",    "Sophos",      "Symantec", "TrendMicro"};

const std::vector<const char*> kFamilies = {
    "Sality",       "Virut",      "Ramnit",     "Expiro",     "Parite",     "Conficker",
    "Allaple",      "Vobfus",     "Beebone",    "Gamarue",    "Andromeda",  "Necurs",
    "Cutwail",      "Pushdo",     "Emotet",     "Dridex",     "Ursnif",     "Gozi",
    "Qakbot",       "Trickbot",   "Tinba",      "Carberp",    "Citadel",    "Shylock",
    "Vawtrak",      "Zaccess",    "Sirefef",    "Alureon",    "Tdss",       "Rustock",
    "Bredolab",     "Koobface",   "Waledac",    "Storm",      "Mydoom",     "Netsky",
    "Bagle",        "Sober",      "Klez",       "Nimda",      "Sasser",     "Blaster",
    "Slammer",      "Dorkbot",    "Ngrbot",     "Palevo",     "Rimecud",    "Autorun",
    "Hupigon",      "Poison",     "Darkshell",  "Farfli",     "Gh0st",      "Zegost",
    "Nitol",        "Fynloski",   "Darkcomet",  "Bladabindi", "Njrat",      "Jenxcus",
    "Houdini",      "Dunihi",     "Vbinject",   "Vbkrypt",    "Injector",   "Kryptik",
    "Zusy",         "Graftor",    "Symmi",      "Razy",       "Barys",      "Strictor",
    "Fareit",       "Pony",       "Lokibot",    "Azorult",    "Formbook",   "Nanocore",
    "Remcos",       "Agenttesla", "Hawkeye",    "Predator",   "Locky",      "Cerber",
    "Cryptolocker", "Teslacrypt", "Wannacry",   "Petya",      "Gandcrab",   "Sodinokibi",
    "Ryuk",         "Dharma",     "Phobos",     "Stop",       "Djvu",       "Installcore",
    "Opencandy",    "Outbrowse",  "Somoto",     "Amonetize",  "Loadmoney",  "Softpulse",
    "Multiplug",    "Crossrider", "Browsefox",  "Eorezo",     "Firseria",   "Bundlore",
    "Downware",     "Linkury",    "Elex",       "Mindspark",  "Conduit",    "Babylon",
    "Wajam",        "Adload",     "Adposhel",   "Neoreklami", "Hiddad",     "Triada",
    "Hummingbad",   "Shedun",     "Fakeinst",   "Smsreg",     "Boxer",      "Opfake",
    "Lotoor",       "Rootnik",    "Ztorg",      "Xiny",       "Gorpo",      "Mirai",
    "Gafgyt",       "Tsunami",    "Mayday",     "Xorddos",    "Dofloo",     "Coinminer",
    "Bitminer",     "Xmrig",      "Wannamine",  "Adylkuzz",   "Smominru",   "Lemonduck",
    "Glupteba",     "Tofsee",     "Kelvir",     "Mytob",      "Rbot",       "Sdbot",
    "Agobot",       "Spybot",     "Ircbot",     "Padobot",    "Korgo",      "Bobax",
    "Zotob",        "Stration",   "Warezov",    "Nuwar",      "Zhelatin",   "Bifrose",
    "Prorat",       "Turkojan",   "Buzus",      "Banload",    "Bancos",     "Banker",
    "Qhost",        "Delf",       "Small",      "Agent",      "Obfuscator", "Swizzor",
    "Monder",       "Vundo",      "Virtumonde", "Zlob",       "Dnschanger", "Renos",
    "Fakealert",    "Winwebsec",  "Fakerean",   "Fakesysdef", "Fakespypro", "Rogue",
    "Lethic",       "Kolab",      "Phorpiex",   "Trik",       "Mofksys",    "Sivis",
    "Wapomi",       "Jadtre",     "Viking",     "Lamer",      "Neshta",     "Madang",
    "Floxif",       "Pioneer",    "Induc",      "Chir",       "Runouce",    "Xpaj",
    "Mabezat",      "Alman",      "Fujacks",    "Otwycal",    "Pate",       "Nabucur"};

const char kCommonFamily[] = "Zbot";
const char kRareFamily[] = "Kelihos";
const double kCommonShare = 0.100;
const double kRareShare = 0.000177;

const std::vector<const char*> kKinds = {"Trojan", "Worm",   "Backdoor", "Downloader", "Dropper",
                                         "Virus",  "Adware", "PUP",      "Spyware",    "Ransom"};
const std::vector<const char*> kPlatforms = {"Win32",  "Win32", "Win32", "Win64",   "MSIL",
                                             "Script", "JS",    "VBS",   "Android", "Linux"};

std::string letters(int count, bool upper) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>((upper ? 'A' : 'a') + below(26));
  return text;
}

std::string number(unsigned limit) {
  return std::to_string(below(limit));
}

std::string hex(int count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < count; ++i) text += kDigits[below(16)];
  return text;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// The name the product with this index gives a virus of the family.
std::string name_for(int product, const std::string& family, const std::string& kind,
                     const std::string& platform) {
  switch (product) {
    case 0:  // Avast
      return platform + ":" + family + "-" + letters(1 + below(3), true) + " [" +
             (kind == "Worm"    ? "Wrm"
              : kind == "Virus" ? "Inf"
                                : "Trj") +
             "]";
    case 1:  // AVG
      return kind + "." + family + "." + letters(2 + below(3), true);
    case 2:  // Avira
      return std::string(kind == "Worm" ? "WORM" : "TR") + "/" + family + "." +
             letters(1 + below(2), true) + "." + number(300);
    case 3:  // BitDefender
      return std::string(chance(0.5) ? "Gen:Variant." : "Trojan.GenericKD.") + family + "." +
             number(200000);
    case 4:  // ClamAV
      return "Win.Trojan." + family + "-" + number(9000000);
    case 5:  // DrWeb
      return kind + "." + family + "." + number(1000);
    case 6:  // ESET
      return std::string(chance(0.4) ? "a variant of " : "") + platform + "/" + family + "." +
             letters(1 + below(2), true) + " " + lower(kind);
    case 7:  // F-Secure
      return kind + ":W32/" + family + "." + letters(1, true);
    case 8:  // Fortinet
      return "W32/" + family + "." + letters(1 + below(3), true) + "!tr";
    case 9:  // GData
      return platform + "." + kind + "." + family + "." + letters(1 + below(2), true) + "@" +
             number(9000000);
    case 10:  // Ikarus
      return kind + "." + platform + "." + family;
    case 11:  // Kaspersky
      return kind + "." + platform + "." + family + "." + letters(1 + below(4), false);
    case 12:  // McAfee
      return family + "-" + letters(2 + below(2), true) + "!" + hex(12);
    case 13:  // Microsoft
      return kind + ":" + platform + "/" + family + "." + letters(1, true) +
             (chance(0.3) ? "!MTB" : "");
    case 14:  // Panda
      return std::string(chance(0.5) ? "Trj/" : "W32/") + family + "." + letters(1, true);
    case 15:  // Sophos
      return std::string(kind == "Worm" ? "W32/" : "Troj/") + family + "-" +
             letters(1 + below(2), true);
    case 16:  // Symantec
      return std::string(chance(0.5) ? "W32." : "Trojan.") + family +
             (chance(0.4) ? "!gen" + number(20) : "");
    default:  // TrendMicro
      return (kind == "Worm" ? "WORM_" : "TROJ_") + upper(family) + "." + letters(3, true) +
             number(100);
  }
}

// Names that do not mention the family.
std::string generic_name(int product) {
  switch (below(6)) {
    case 0:
      return "Generic." + letters(3, true) + "." + hex(8);
    case 1:
      return "Trojan.Generic." + number(20000000);
    case 2:
      return "Malware-gen";
    case 3:
      return "Suspicious.Cloud." + number(10);
    case 4:
      return product % 2 ? "Trj/Genetic.gen" : "TR/Crypt.XPACK.Gen" + number(4);
    default:
      return "Heur.Packed." + letters(2, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s DIRECTORY [LINES]\n", argv[0]);
    return 2;
  }
  long lines = argc == 3 ? strtol(argv[2], nullptr, 10) : 1000000;
  std::string directory = argv[1];

  FILE* config = fopen((directory + "/NOMYX.CFG").c_str(), "wb");
  if (!config) {
    perror("NOMYX.CFG");
    return 1;
  }
  fprintf(config, "Version: benchmark %ld lines\r\n|", lines);
  for (const char* product : kProducts) fprintf(config, "%s|", product);
  fprintf(config, "\r\n");
  fclose(config);

  // Zipf-like weights: the family of rank r weighs 1 / (r + 10).
  std::vector<double> cumulative;
  double total = 0;
  for (size_t r = 0; r < kFamilies.size(); ++r) cumulative.push_back(total += 1.0 / (r + 10.0));

  FILE* data = fopen((directory + "/NOMYX.DAT").c_str(), "wb");
  if (!data) {
    perror("NOMYX.DAT");
    return 1;
  }
  static char buffer[1 << 20];
  setvbuf(data, buffer, _IOFBF, sizeof buffer);
  std::string line;
  for (long i = 0; i < lines; ++i) {
    std::string family;
    double draw = (next_random() >> 11) * (1.0 / 9007199254740992.0);
    if (draw < kRareShare) {
      family = kRareFamily;
    } else if (draw < kRareShare + kCommonShare) {
      family = kCommonFamily;
    } else {
      double target = (next_random() >> 11) * (1.0 / 9007199254740992.0) * total;
      size_t r = 0;
      while (r + 1 < cumulative.size() && cumulative[r] < target) ++r;
      family = kFamilies[r];
    }
    std::string kind = pick(kKinds);
    std::string platform = pick(kPlatforms);
    line = "|";
    for (int product = 0; product < static_cast<int>(kProducts.size()); ++product) {
      double roll = (next_random() >> 11) * (1.0 / 9007199254740992.0);
      if (roll < 0.16) {
        // no name from this product
      } else if (roll < 0.30) {
        line += generic_name(product);
      } else {
        line += name_for(product, family, kind, platform);
      }
      line += "|";
    }
    line += "\r\n";
    fwrite(line.data(), 1, line.size(), data);
  }
  if (fclose(data) != 0) {
    perror("NOMYX.DAT");
    return 1;
  }
  return 0;
}
