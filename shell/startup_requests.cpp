/*
 * Pulls the shell's own start-up switches out of the argument vector. -COMPILE and -PLUGININFO set
 * flags, and the three -VOCAB switches take the next argument as a file name, a repeated one
 * keeping the last. Every other argument, argv[0] included, is copied in order to rest, which ends
 * with a null like argv.
 */
#include "shell/startup_requests.h"

#include <strings.h>

#include <string>

#include "errors/errors.h"

int ExtractStartupRequests(int argc, char **argv, cxStartupRequests *requests, std::vector<char *> *rest) {
    rest->clear();
    for (int i = 0; i < argc && argv[i]; i++) {
        const char *arg = argv[i];
        std::string *file = nullptr;
        // argv[0] is never taken as a switch, even when it starts with '-'.
        if (i > 0 && arg[0] == '-') {
            const char *name = arg + 1;
            if (strcasecmp(name, "COMPILE") == 0) {
                requests->compile = true;
                continue;
            }
            if (strcasecmp(name, "PLUGININFO") == 0) {
                requests->pluginInfo = true;
                continue;
            }
            if (strcasecmp(name, "VOCABCOMMANDS") == 0) file = &requests->vocabCommands;
            if (strcasecmp(name, "VOCABCONSTANTS") == 0) file = &requests->vocabConstants;
            if (strcasecmp(name, "VOCABPREPROC") == 0) file = &requests->vocabPreproc;
        }
        if (!file) {
            rest->push_back(argv[i]);
            continue;
        }
        // A switch that comes last, or is followed by a null or empty argument, fails with
        // ERR_ARGS and names the switch. rest then holds only what was copied so far and has no
        // closing null.
        if (i + 1 >= argc || !argv[i + 1] || !argv[i + 1][0]) {
            SetErrorDetail(arg);
            SetErrorReason(ERR_ARGS, (std::string(arg) + ": a file name must follow").c_str());
            return ERR_ARGS;
        }
        *file = argv[++i];
    }
    rest->push_back(nullptr);
    return 0;
}
