// Imported first by the entry, so the start-up's reads go out before the rest of the page's code
// is evaluated and drawn; the host answers them meanwhile.
import { sendStartupReadsEarly } from './startupReads';

sendStartupReadsEarly();
