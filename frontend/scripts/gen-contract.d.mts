// Types of gen-contract.mjs for the tests that import it.
export type ListedType =
  | string
  | { optional: ListedType }
  | { array: ListedType }
  | { map: ListedType }
  | { record: string }
  | { enum: string[] };
export interface ListedField {
  key: string;
  type: ListedType;
  optional: boolean;
}
export interface ListedRecord {
  name: string;
  absent: 'null' | 'omit';
  fields: ListedField[];
}
export interface ListedCommand {
  name: string;
  runs: string;
  keys: string[];
  optional: string[];
  args: Record<string, ListedType>;
  answer: ListedType;
  records: ListedRecord[];
}
export interface ListedEvent {
  name: string;
  payload: ListedType;
  records: ListedRecord[];
}
/** What `moriv --list-commands` prints. */
export interface CommandList {
  commands: ListedCommand[];
  events: ListedEvent[];
}
export const OUTPUT: string;
export function tsType(type: ListedType): string;
export function splitList(list: CommandList): {
  commands: ListedCommand[];
  events: ListedEvent[];
  records: ListedRecord[];
};
export function generate(list: CommandList): string;
export function readList(options?: { binary?: string; listFile?: string }): CommandList;
