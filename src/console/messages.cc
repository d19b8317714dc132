#include "console/messages.h"

const char kUsageText[] =
    "Usage: NOMYX [options] string\n"
    "Valid options: -c            (Complete string match)\n"
    "               -h            (display this Help)\n"
    "               -i            (Interactive: prompt for command line)\n"
    "               -l            (List product information)\n"
    "               -m            (turn on paging mode [a la 'More'])\n"
    "               -p <product>  (names reported by <Product> [one word only!])\n"
    "               -w            (general and update info)\n"
    "Nomyx is free of charge: use it and pass it on as you like, but only\n"
    "unchanged and complete. It may not be sold, neither alone nor as part\n"
    "of any other product.\n";

const char kInfoText[] =
    "The primary distribution site for Nomyx is https://nomyx.example.org/\n"
    "Updates, which should come about monthly, and detailed instructions for\n"
    "installing them are to be found there.\n"
    "For further information or help, write to the maintainer at\n"
    "nomyx@example.org. Bug reports and suggestions are welcome at the same\n"
    "address. For automatic updates, subscribe to the mailing list at\n"
    "nomyx-updates@example.org: a message with the subject line help, without\n"
    "quotes, returns instructions.\n"
    "Note: this cross-reference is not meant to compare the scanners' detection\n"
    "rates, only their virus naming conventions.\n";

const char kInteractivePrompt[] = "Enter Nomyx command-line: ";
const char kQuitPrompt[] = "-----Press any key to quit-----\r";
const char kQuitEraser[] = "                                 \r";
const char kPagePrompt[] = "-----Press any key to continue-----\r";
const char kPageEraser[] = "                                   \r";
const char kClearLineText[] = "\r              \r";

const char kMsgMemory[] = "Nomyx error: Catastrophic memory problem, bailing!.\n";
const char kMsgUnknownProduct[] = "Nomyx error: Cannot identify product '%s', please respecify.\n";
const char kMsgAmbiguousProduct[] = "Nomyx error: '%s' is an ambiguous product name.\n";
const char kMsgConfigOpen[] = "Nomyx error: Couldn't open configuration file '%s'.\n";
const char kMsgConfigNoVersion[] = "Nomyx error: Configuration file '%s' has no version id.\n";
const char kMsgConfigCorrupt[] = "Nomyx error: Configuration file '%s' is corrupt.\n";
const char kMsgDataOpen[] = "Nomyx error: Cannot open data file '%s'.\n";
const char kMsgDataInfo[] = "Nomyx error: Couldn't get file info on '%s'.\n";
const char kMsgDataTooBig[] = "Nomyx error: '%s' is way too big!.\n";
const char kMsgDataMapping[] = "Nomyx error: Couldn't create mapping to '%s'.\n";
const char kMsgDataView[] = "Nomyx error: Couldn't map to view of file '%s'.\n";
const char kMsgDataChanged[] = "Nomyx error: Data file '%s' changed while it was being read.\n";
const char kMsgLineTooLong[] = "Nomyx error: Command line is longer than 1003 characters.\n";
const char kMsgProductTooLong[] =
    "Nomyx error: Product name is longer than 111 characters, please respecify.\n";
const char kMsgDirectoryTooLong[] =
    "Nomyx error: Configuration directory is too long for a path of 259 characters.\n";
const char kMsgSearchTooLong[] =
    "Nomyx error: Search text is longer than 259 characters (257 with -c).\n";
const char kMsgOutputFailed[] = "Nomyx error: Couldn't write to standard output: %s.\n";
