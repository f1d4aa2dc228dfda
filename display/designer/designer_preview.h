#pragma once

namespace glimm {
class TGlimmage;
}

namespace glimm::designer {

// Has `marquee`, made on Designer's canvas or in its form preview, show its text's first
// copy standing where it would start, and follow every edit of its text and look at once:
// a stopped board is otherwise blank until it runs, and its author could not see what they
// made. Each keeps a run of its own (see keepOwnRunsFromNowOn), so that the marquees of a
// form do not clear each other's.
void showAsPreview(TGlimmage& marquee);

} // namespace glimm::designer
