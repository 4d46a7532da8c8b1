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
export const OUTPUT: string;
export function tsType(type: ListedType): string;
export function splitList(entries: ListedCommand[]): { commands: ListedCommand[]; records: ListedRecord[] };
export function generate(entries: ListedCommand[]): string;
export function readList(options?: { binary?: string; listFile?: string }): ListedCommand[];
