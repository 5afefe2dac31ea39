// The Finder's trash, through NSFileManager: it never deletes an item outright, and fails when the
// item's volume has no trash.
#import <Foundation/Foundation.h>

#include "app/text_util.h"
#include "app/trash.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

class MacTrash : public Trash {
 public:
  TrashResult move_to_trash(const fs::path& path) override {
    TrashResult result;
    std::error_code ec;
    const fs::path item = fs::absolute(path, ec).lexically_normal();
    @autoreleasepool {
      NSString* text = [NSString stringWithUTF8String:path_to_utf8(item).c_str()];
      if (text == nil) {
        result.error = "the path cannot be given to the system";
        return result;
      }
      NSURL* url = [NSURL fileURLWithPath:text];
      NSURL* trashed = nil;
      NSError* error = nil;
      if ([[NSFileManager defaultManager] trashItemAtURL:url
                                        resultingItemURL:&trashed
                                                   error:&error]) {
        result.moved = true;
        if (trashed != nil && trashed.path != nil)
          result.trashed_as = path_from_utf8(trashed.path.UTF8String);
      } else {
        result.error = error != nil ? std::string(error.localizedDescription.UTF8String)
                                    : std::string("the trash refused it");
      }
    }
    return result;
  }
};

}  // namespace

std::unique_ptr<Trash> make_system_trash() { return std::make_unique<MacTrash>(); }

}  // namespace trevana
