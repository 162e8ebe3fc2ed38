'use strict';

// Written in by the build from its share-address setting.
const SHARE_URL = '@CHATBLOOMED_SHARE_URL@';
const SHARE_MESSAGE = 'Just got my Chatbloomed! 🎉 See yours at ' + SHARE_URL;

// Read once: a page left open across New Year keeps reviewing the old year.
const STARTED = new Date();
const YEAR = STARTED.getFullYear();
// In January and February the new year holds next to nothing yet.
const EARLY_IN_YEAR = STARTED.getMonth() < 2;

// All the page remembers between one event and the next. Everything else
// is either constant or read back from the document.
const state = {
  // The iPhone backup under review (as list_backups describes it), or null
  // for this computer's own Messages.
  backup: null,
  // This computer's own history is a made-up one (the generated history a
  // machine without Messages shows), as the host says.
  madeUp: false,
  // The year the welcome screen offers and the analysis asks for.
  chosenYear: YEAR,
  yearPickedByUser: false,
  // Whether the host has listed its years yet, and the listing under way.
  yearsListed: false,
  yearsRequest: null,
  // Each press of "Let's Go!" or "Try Again" starts a run with a number of
  // its own; only the latest run may change the screen.
  run: 0,
  runPending: false,
  // The last run's record, kept until the next one succeeds.
  record: null,
  // Leave out the cards that may sting; chosen on the welcome screen, never kept.
  gentle: false,
  // The deck on show and the index of its card in view.
  cards: [],
  current: 0,
  // How card pictures are made: their size, and how people's names show
  // in them and in "Copy my year".
  pictureSize: 'window',
  pictureNames: 'first',
  // A card picture is being taken: nothing moves meanwhile.
  picturePending: false,
};
